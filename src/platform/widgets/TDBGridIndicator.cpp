/*
 * Draws an empty header cell in the widget's style for a row, then, on the data set's current row
 * alone, a mark shaped by the data set's state. It keeps no state of its own: each paint asks the
 * model for the data set, its current row and its state, so a mark is only as fresh as the last
 * repaint.
 */
#include "platform/widgets/TDBGridIndicator.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/db/TTable.h"
#include "platform/widgets/TDBGridModel.h"

namespace vandrel {

namespace {
constexpr int kIndicatorWidth = 12;
}

TDBGridIndicator::TDBGridIndicator(QWidget* parent)
    : QHeaderView(Qt::Vertical, parent)
{
    // Users cannot drag row heights here; only code changes them.
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
}

QSize TDBGridIndicator::sizeHint() const
{
    // Its own width, and the rows' length: the header's own hint would
    // measure the text of rows that have none.
    return { kIndicatorWidth, length() };
}

void TDBGridIndicator::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.text.clear();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();

    const auto* rows = qobject_cast<const TDBGridModel*>(model());
    const TTable* dataSet = rows ? rows->DataSet() : nullptr;
    // Sections count from the window's start, so they become data-set rows before the comparison:
    // with the window based at 1000, section 5 is marked when the current row is 1005. Without a
    // TDBGridModel, dataSet is null and the test ends before rows is used.
    if (!dataSet || !dataSet->Active() || rows->DataSetRow(logicalIndex) != dataSet->CurrentRow()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QColor ink = palette().color(QPalette::ButtonText);
    painter->setPen(ink);
    // The brush fills the triangle; the other marks are plain lines.
    painter->setBrush(ink);
    const QPoint c = rect.center();
    switch (dataSet->State()) {
    case DataSetState::Edit: {
        // An I-beam: a stem with short bars at its ends.
        painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter->drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
        painter->drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
        break;
    }
    case DataSetState::Insert: {
        painter->drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
        painter->drawLine(c.x() - 3, c.y() - 2, c.x() + 3, c.y() + 2);
        painter->drawLine(c.x() - 3, c.y() + 2, c.x() + 3, c.y() - 2);
        break;
    }
    default: {
        QPainterPath triangle;
        triangle.moveTo(c.x() - 2, c.y() - 4);
        triangle.lineTo(c.x() + 2, c.y());
        triangle.lineTo(c.x() - 2, c.y() + 4);
        triangle.closeSubpath();
        painter->drawPath(triangle);
        break;
    }
    }
    painter->restore();
}

} // namespace vandrel
