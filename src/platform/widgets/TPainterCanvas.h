#pragma once

#include "platform/widgets/TCanvas.h"

#include <QPalette>

class QPainter;

namespace vandrel {

/// A canvas that draws with a QPainter, aliased, resolving system colours
/// against a palette. The painter must stay active while the canvas draws.
class TPainterCanvas final : public TCanvas {
public:
    TPainterCanvas(QPainter& painter, const QPalette& palette);

    void FillRect(const QRect& rect) override;
    void Polygon(std::span<const QPoint> points) override;

private:
    QPainter& m_painter;
    QPalette m_palette;
};

} // namespace vandrel
