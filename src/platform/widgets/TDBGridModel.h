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
class TDBGridModel : public QAbstractTableModel, public DataSetObserver {
    Q_OBJECT

public:
    explicit TDBGridModel(QObject* parent = nullptr);
    ~TDBGridModel() override;

    /// Shows dataSet (nullptr for none).
    void SetDataSet(TTable* dataSet);
    TTable* DataSet() const { return m_dataSet; }
    void SetColumns(std::vector<TColumn> columns);
    const std::vector<TColumn>& Columns() const { return m_columns; }
    TField* FieldAt(int column) const;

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

    TTable* m_dataSet = nullptr;
    std::vector<TColumn> m_columns;
    int m_rows = 0;
    mutable bool m_askAgainQueued = false;
};

} // namespace vandrel
