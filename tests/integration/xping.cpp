// Waits until the program that owns an X window has answered a ping
// (_NET_WM_PING) sent to it now: the program has then handled every event
// the server gave it before, such as keys another client typed. Pings twice,
// so the program's own queue has gone round once more in between.
//
//   xping <window id> [seconds, 20 by default]
//
// Exits 0 on the answers, 1 when the time ran out, 2 on a usage or X error.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
    std::free(reply);
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: xping <window id> [seconds]\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xping: no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    // The answer is sent to the root window for whoever listens there (Qt
    // sends it to those that listen for the root's own structure changes).
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (std::uint32_t stamp = 1; stamp <= 2; ++stamp) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = stamp;
        event.data.data32[2] = window;
        xcb_send_event(
            c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        bool answered = false;
        while (!answered) {
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (!e) {
                if (xcb_connection_has_error(c)) {
                    std::fprintf(stderr, "xping: the X connection broke\n");
                    return 2;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) {
                    std::fprintf(
                        stderr, "xping: window %s did not answer in %d s\n", argv[1], seconds);
                    return 1;
                }
                pollfd fd { xcb_get_file_descriptor(c), POLLIN, 0 };
                ::poll(&fd, 1, static_cast<int>(left));
                continue;
            }
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                answered = m->type == protocols && m->data.data32[0] == ping
                    && m->data.data32[1] == stamp && m->data.data32[2] == window;
            }
            std::free(e);
        }
    }
    xcb_disconnect(c);
    return 0;
}
