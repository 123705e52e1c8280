#pragma once

namespace vandrel {

/// Gives screen readers the roles Qt cannot tell from the classes alone:
/// the main window is a frame (a plain widget reads as a filler) and the
/// panel a pane (a QFrame reads as a frame of its own). Call once, before
/// the first window is made.
void InstallAccessibility();

} // namespace vandrel
