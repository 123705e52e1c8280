#pragma once

#include "platform/widgets/TBrush.h"
#include "platform/widgets/TPen.h"

#include <span>

#include <QPoint>
#include <QRect>

namespace vandrel {

/// A drawing surface with a current brush and pen, as painted controls see
/// it. The drawing calls are virtual so that a control can paint onto a
/// QPainter (TPainterCanvas) or onto any other implementation, such as one
/// that records what was drawn. A new canvas has a solid white brush and a
/// black pen.
class TCanvas {
public:
    TCanvas() = default;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    virtual ~TCanvas() = default;

    /// The brush that fills rectangles and polygons.
    TBrush& Brush() { return m_brush; }
    const TBrush& Brush() const { return m_brush; }

    /// The pen that outlines polygons.
    TPen& Pen() { return m_pen; }
    const TPen& Pen() const { return m_pen; }

    /// Fills rect (its right and bottom edges excluded) with the brush; a
    /// clear brush paints nothing. The pen is not used.
    virtual void FillRect(const QRect& rect) = 0;

    /// Fills the closed polygon through points with the brush and outlines
    /// it, last point back to the first, with the pen. Degenerate polygons
    /// are drawn as they come.
    virtual void Polygon(std::span<const QPoint> points) = 0;

private:
    TBrush m_brush;
    TPen m_pen;
};

} // namespace vandrel
