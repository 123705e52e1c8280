#include "platform/widgets/TGraphicControl.h"

#include <QPainter>

#include "platform/widgets/TPainterCanvas.h"

namespace vandrel {

TGraphicControl::TGraphicControl(QWidget* owner)
    : QWidget(owner)
{
    // Not opaque and no background of its own: Qt then paints the parent's
    // background under the control before every paint event.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::PaintTo(TCanvas& canvas)
{
    struct Restore {
        TCanvas*& slot;
        TCanvas* previous;
        ~Restore() { slot = previous; }
    } restore { m_canvas, m_canvas };
    m_canvas = &canvas;
    Paint();
}

void TGraphicControl::Invalidate()
{
    update();
}

void TGraphicControl::Paint() { }

void TGraphicControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TPainterCanvas canvas(painter, palette());
    PaintTo(canvas);
}

} // namespace vandrel
