#pragma once

#include <string>

namespace vandrel {

/// The address of the session bus that dbus-launch started for this user
/// on the X display `display`, read from the display the way
/// `dbus-launch --autolaunch` reads it: the property _DBUS_SESSION_BUS_ADDRESS
/// of the window owning the selection
/// _DBUS_SESSION_BUS_SELECTION_<user>_<machine id>. Empty when the display
/// cannot be reached or holds no such bus.
std::string AutolaunchedSessionBus(const char* display);

/// Where the environment names no session bus and there is no per-user bus
/// ($XDG_RUNTIME_DIR/bus), the D-Bus library starts dbus-launch to learn the
/// X display's bus: a program of its own, which takes longer than the rest
/// of the window's start. When the display already has that bus, this sets
/// DBUS_SESSION_BUS_ADDRESS to it, the address dbus-launch would have told;
/// otherwise it leaves the environment as it is. Call before any thread is
/// started (it changes the environment) and before the application object.
void UseAutolaunchedSessionBus();

} // namespace vandrel
