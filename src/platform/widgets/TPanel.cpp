/*
 * Sets up a frameless container that paints its own window-colour background.
 */
#include "platform/widgets/TPanel.h"

namespace vandrel {

TPanel::TPanel(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

} // namespace vandrel
