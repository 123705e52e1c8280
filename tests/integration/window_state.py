#!/usr/bin/python3
# What a window manager sees of the program's windows, and the requests a
# pager or a title bar sends it, for window_managers.sh:
#   wm-running                  exit 0 when a window manager holds the screen
#   windows PID NAME            the ids of PID's mapped windows titled NAME
#   hints ID                    "initial=<Normal|Iconic> state=<Normal|Iconic|->"
#   size ID                     the window's size, "WxH"
#   maximize ID / restore ID    ask the window manager to (un)maximise it
import sys

from Xlib import X, Xatom, display, error, protocol

d = display.Display()
root = d.screen().root


def atom(name):
    return d.intern_atom(name)


def wm_running():
    # A window manager is the one client that selects SubstructureRedirect
    # on the root window: asking for it too fails while one runs.
    failed = []
    root.change_attributes(event_mask=X.SubstructureRedirectMask,
                           onerror=lambda err, req: failed.append(err))
    d.sync()
    if not failed:
        root.change_attributes(event_mask=0)
        d.sync()
    return 0 if failed else 1


def client_windows(node):
    try:
        children = node.query_tree().children
    except error.BadWindow:
        return
    for child in children:
        yield child
        yield from client_windows(child)


def windows(pid, name):
    pid_atom = atom("_NET_WM_PID")
    for w in client_windows(root):
        try:
            p = w.get_full_property(pid_atom, Xatom.CARDINAL)
            if p is None or p.value[0] != int(pid):
                continue
            if (w.get_wm_name() or "") != name and w.get_full_text_property(atom("_NET_WM_NAME")) != name:
                continue
            if w.get_attributes().map_state != X.IsViewable and w.get_wm_state() is None:
                continue
            print(w.id)
        except error.BadWindow:
            continue
    return 0


def hints(wid):
    w = d.create_resource_object("window", wid)
    h = w.get_wm_hints()
    initial = "Iconic" if h and (h.flags & 2) and h.initial_state == 3 else "Normal"
    state = w.get_wm_state()
    names = {1: "Normal", 3: "Iconic", 0: "Withdrawn"}
    print("initial=%s state=%s" % (initial, names.get(state.state, "?") if state else "-"))
    return 0


def size(wid):
    g = d.create_resource_object("window", wid).get_geometry()
    print("%dx%d" % (g.width, g.height))
    return 0


def maximize(wid, on):
    w = d.create_resource_object("window", wid)
    data = [1 if on else 0, atom("_NET_WM_STATE_MAXIMIZED_VERT"),
            atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 1, 0]
    event = protocol.event.ClientMessage(window=w, client_type=atom("_NET_WM_STATE"),
                                         data=(32, data))
    root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    d.sync()
    return 0


command, args = sys.argv[1], sys.argv[2:]
if command == "wm-running":
    sys.exit(wm_running())
elif command == "windows":
    sys.exit(windows(args[0], args[1]))
elif command == "hints":
    sys.exit(hints(int(args[0])))
elif command == "size":
    sys.exit(size(int(args[0])))
elif command in ("maximize", "restore"):
    sys.exit(maximize(int(args[0]), command == "maximize"))
sys.exit("unknown command %r" % command)
