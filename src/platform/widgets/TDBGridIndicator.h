#pragma once

#include <QHeaderView>

namespace vandrel {

class TTable;

/// The grid's row-indicator column: a mark on the current row showing
/// whether it is browsed (a triangle), edited (an I-beam) or inserted (an
/// asterisk).
class TDBGridIndicator : public QHeaderView {
    Q_OBJECT

public:
    explicit TDBGridIndicator(QWidget* parent = nullptr);
    void SetDataSet(TTable* dataSet) { m_dataSet = dataSet; }
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TTable* m_dataSet = nullptr;
};

} // namespace vandrel
