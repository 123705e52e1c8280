#pragma once

#include <QHeaderView>

namespace vandrel {

/// The grid's row-indicator column: a mark on the current row showing
/// whether it is browsed (a triangle), edited (an I-beam) or inserted (an
/// asterisk). Its sections are the rows of the grid's model, a window of
/// the data set's rows (TDBGridModel).
class TDBGridIndicator : public QHeaderView {
    Q_OBJECT

public:
    explicit TDBGridIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

} // namespace vandrel
