/*
 * Sets up a status bar that clicks and Tab leave unfocused.
 */
#include "platform/widgets/TStatusBar.h"

namespace vandrel {

TStatusBar::TStatusBar(QWidget* parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    setFocusPolicy(Qt::NoFocus);
}

} // namespace vandrel
