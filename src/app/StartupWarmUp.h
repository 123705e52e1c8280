#pragma once

#include <thread>

namespace vandrel {

/// Reads the system's font configuration on a thread of its own, so that
/// the first text the window lays out finds it read. Start it before the
/// application object: connecting to the display takes about as long.
/// The thread ends by itself; the returned handle joins it when destroyed.
std::jthread StartLoadingFontConfiguration();

/// On an X display, connects to the session bus on a thread of its own:
/// the screen-reader bridge asks for that connection while the first
/// controls are made and waits for it, which may mean starting the bus.
/// Call once the application object exists; the returned handle joins the
/// thread when destroyed, so it must go before the application object.
/// Elsewhere (the offscreen platform of the tests) it starts nothing.
std::jthread StartConnectingSessionBus();

} // namespace vandrel
