/*
 * Turns rectangle and polygon calls into QPainter calls, looking up pen and brush colours in the
 * stored palette at each call, so a colour change affects later shapes only.
 */
#include "platform/widgets/TPainterCanvas.h"

#include <QBrush>
#include <QPainter>
#include <QPen>

namespace vandrel {

TPainterCanvas::TPainterCanvas(QPainter& painter, const QPalette& palette)
    : m_painter(painter)
    , m_palette(palette)
{
    m_painter.setRenderHint(QPainter::Antialiasing, false);
}

// Uses the brush alone; with an empty brush the pixels stay as they are.
void TPainterCanvas::FillRect(const QRect& rect)
{
    const QBrush brush = Brush().ToQBrush(m_palette);
    if (brush.style() != Qt::NoBrush) {
        m_painter.fillRect(rect, brush);
    }
}

void TPainterCanvas::Polygon(std::span<const QPoint> points)
{
    if (points.empty()) {
        return;
    }
    // Width 0 is Qt's cosmetic one-pixel pen, which stays one pixel whatever
    // the painter's transformation.
    m_painter.setPen(QPen(ColorToQColor(Pen().Color(), m_palette), 0, Qt::SolidLine));
    m_painter.setBrush(Brush().ToQBrush(m_palette));
    m_painter.drawPolygon(points.data(), static_cast<int>(points.size()));
}

} // namespace vandrel
