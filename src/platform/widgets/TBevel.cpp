#include "platform/widgets/TBevel.h"

#include <QPainter>

namespace vandrel {

namespace {

// The top and left edges in one colour, the bottom and right in the other.
void drawEdges(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    painter.setPen(topLeft);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

} // namespace

TBevel::TBevel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    lower();
}

void TBevel::SetShape(Shape shape)
{
    m_shape = shape;
    update();
}

void TBevel::SetStyle(Style style)
{
    m_style = style;
    update();
}

void TBevel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    const bool lowered = m_style == Style::Lowered;
    const QColor first = lowered ? shadow : highlight;
    const QColor second = lowered ? highlight : shadow;
    const QRect all = rect();
    if (m_shape == Shape::Box) {
        drawEdges(painter, all, first, second);
        return;
    }
    // A groove (lowered) or ridge (raised): two boxes, one pixel apart.
    drawEdges(painter, all.adjusted(0, 0, -1, -1), first, first);
    drawEdges(painter, all.adjusted(1, 1, 0, 0), second, second);
}

} // namespace vandrel
