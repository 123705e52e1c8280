#pragma once

#include <vector>

#include <QAbstractTableModel>
#include <QFont>
#include <QString>

#include "platform/db/TTable.h"

namespace vandrel {

class TField;

/// One column of a data-aware grid.
struct TColumn {
    TField* Field = nullptr;
    QString Title;
    Qt::Alignment TitleAlignment = Qt::AlignLeft;
    Qt::Alignment Alignment = Qt::AlignLeft;
    /// Pixels; -1 for the default width computed from the field.
    int Width = -1;
};

/// The rows a data set presents, as an item model: each cell's text is its
/// field's display text (edit text for the editor). It keeps no copy of the
/// data: every read goes to the data set, and every change the data set
/// announces is passed on.
///
/// A view keeps something for every row its model has (a header section
/// each), so the model presents a window of the data set's rows: every row
/// while there are at most WindowLimit() of them, that many from
/// WindowBase() on beyond. Model row r is data-set row WindowBase() + r.
class TDBGridModel : public QAbstractTableModel, public DataSetObserver {
    Q_OBJECT

public:
    /// The window's size unless set otherwise: more rows than any screen
    /// shows, few enough that what a view keeps for them stays small.
    static constexpr int kWindowRows = 50000;

    explicit TDBGridModel(QObject* parent = nullptr);
    ~TDBGridModel() override;

    /// Shows dataSet (nullptr for none).
    void SetDataSet(TTable* dataSet);
    TTable* DataSet() const { return m_dataSet; }
    void SetColumns(std::vector<TColumn> columns);
    const std::vector<TColumn>& Columns() const { return m_columns; }
    TField* FieldAt(int column) const;

    /// The most rows presented at once (at least 1). Setting it resets the
    /// model, the window kept where it was as far as it fits.
    int WindowLimit() const { return m_limit; }
    void SetWindowLimit(int rows);
    /// The data-set row of model row 0.
    int WindowBase() const { return m_base; }
    /// The data set's rows, as it last announced them.
    int DataSetRows() const { return m_total; }
    /// Presents the rows from data-set row `base` on, brought within 0 ..
    /// DataSetRows() - rowCount() so that the window stays full. Persistent
    /// indexes (the view's current cell, an open editor's cell) follow their
    /// rows; those whose row leaves the window become invalid.
    void MoveWindow(int base);
    /// The data-set row of model row `row`.
    int DataSetRow(int row) const { return m_base + row; }
    /// The model row of data-set row `row`; -1 outside the window.
    int ModelRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void DataSetEvent(DataEvent event, const TField* field) override;

signals:
    /// The data set announced an event (after the model passed it on).
    void dataSetEvent(vandrel::DataEvent event);

private:
    void askAgainLater() const;
    /// Takes the data set's row count; the window keeps its base as far as
    /// it fits.
    void countRows();
    void allRowsChanged();

    TTable* m_dataSet = nullptr;
    std::vector<TColumn> m_columns;
    int m_limit = kWindowRows;
    int m_total = 0;
    int m_base = 0;
    int m_rows = 0;
    mutable bool m_askAgainQueued = false;
};

} // namespace vandrel
