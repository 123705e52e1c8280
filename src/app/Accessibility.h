#pragma once

namespace vandrel {

/// Gives screen readers the roles Qt cannot tell from the classes alone:
/// the main window is a frame (a plain widget reads as a filler) and the
/// panel a pane (a QFrame reads as a frame of its own), the find bar a tool
/// bar, and its message line an alert spoken each time it shows; the grid
/// a table of its own (TDBGridAccessible). Call once, after the application
/// object is made (factories installed later are asked first) and before
/// the first window.
void InstallAccessibility();

} // namespace vandrel
