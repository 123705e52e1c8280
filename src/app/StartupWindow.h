#pragma once

#include "app/CommandLine.h"

class QWidget;

namespace vandrel {

/// Prepares window to show in state the way a launcher's show command asks:
/// maximised, or minimised without taking the activation. Call before show(),
/// after the window has its opening size and layout: a size given later makes
/// the window system forget a minimised state. A maximised window that the
/// window manager mapped at its normal size is maximised once on the screen.
void ApplyShowState(QWidget& window, ShowState state);

/// Shows the error box for the start-up error being handled (call inside a
/// catch block). When the ledger the command line asked for does not exist,
/// the box adds a line naming the command that makes it.
void ShowStartupError(const CommandLine& commandLine);

} // namespace vandrel
