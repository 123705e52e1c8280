/*
 * Finds a session bus already advertised on the X display and puts its address in the environment,
 * so that later D-Bus connections can use it directly. UseAutolaunchedSessionBus checks the
 * environment and the per-user socket first, and only then calls AutolaunchedSessionBus, which
 * opens a short-lived X connection of its own and goes from the selection atom to its owner window
 * to the address property. A step that fails leaves the address empty, and an empty address leaves
 * the environment untouched.
 */
#include "app/SessionBusAddress.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace vandrel {

namespace {

// The machine's id as the D-Bus library reads it, its own copy first.
std::string machineId()
{
    // Reads one word, so the newline at the file's end stays out; a missing or empty file falls
    // through to the next path.
    for (const char* path : { "/var/lib/dbus/machine-id", "/etc/machine-id" }) {
        std::ifstream in(path);
        std::string id;
        if (in >> id && !id.empty()) {
            return id;
        }
    }
    return {};
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// The 1 asks for the atom only if it exists: a display without a bus gets no new atoms, and an
// unknown name gives XCB_ATOM_NONE, as does a failed request.
xcb_atom_t existingAtom(xcb_connection_t* c, const std::string& name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The per-user bus the D-Bus library looks for before it autolaunches one.
bool userBusExists()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        return false;
    }
    // lstat does not follow links, so a symbolic link named bus does not count, nor does another
    // user's socket.
    struct stat st { };
    const std::string path = std::string(runtime) + "/bus";
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

std::string AutolaunchedSessionBus(const char* display)
{
    const std::string id = machineId();
    const passwd* user = ::getpwuid(::getuid());
    if (id.empty() || !user || !user->pw_name) {
        return {};
    }
    // xcb_connect returns an object even on failure, so the error is tested separately and the
    // disconnect below runs on both paths.
    xcb_connection_t* c = xcb_connect(display, nullptr);
    std::string address;
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t selection = existingAtom(
            c, std::string("_DBUS_SESSION_BUS_SELECTION_") + user->pw_name + "_" + id);
        const xcb_atom_t property = existingAtom(c, "_DBUS_SESSION_BUS_ADDRESS");
        if (selection != XCB_ATOM_NONE && property != XCB_ATOM_NONE) {
            const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
            if (owner && owner->owner != XCB_WINDOW_NONE) {
                // The length counts 32-bit units: 1024 reads at most 4096 bytes.
                const ReplyPtr<xcb_get_property_reply_t> value(xcb_get_property_reply(c,
                    xcb_get_property(c, 0, owner->owner, property, XCB_ATOM_STRING, 0, 1024),
                    nullptr));
                if (value && value->format == 8 && xcb_get_property_value_length(value.get()) > 0) {
                    address.assign(static_cast<const char*>(xcb_get_property_value(value.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
                }
            }
        }
    }
    xcb_disconnect(c);
    // Written by dbus-launch with its closing zero.
    address.resize(std::strlen(address.c_str()));
    return address;
}

void UseAutolaunchedSessionBus()
{
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* display = std::getenv("DISPLAY");
    // Only where Qt shows the window on that display.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool onDisplay = !platform || !*platform || std::strncmp(platform, "xcb", 3) == 0;
    if ((named && *named) || !display || !*display || !onDisplay || userBusExists()) {
        return;
    }
    const std::string address = AutolaunchedSessionBus(display);
    if (!address.empty()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 0);
    }
}

} // namespace vandrel
