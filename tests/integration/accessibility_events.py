#!/usr/bin/python3
# What a screen reader hears while the main window is worked with the
# keyboard: each key sequence is typed with xdotool into the program's
# window and the focus and alert events that reach the accessibility bus
# are compared with what a reader should be told. Arguments: xping and the
# window id. With "print" as a third argument a print run is made too (a
# default printer is needed). Prints one line per failure and exits 1 when
# there was any; with DEBUG_TREE set, the program's tree and what a print
# run said as well.
import os
import subprocess
import sys

import pyatspi
from gi.repository import GLib

from accessibility_wait import settle, wait_until

xping = sys.argv[1]
window = sys.argv[2]
printing = len(sys.argv) > 3 and sys.argv[3] == "print"
heard = []
failures = []
focused = []  # the objects that took the focus, as heard


def spoken(event):
    source = event.source
    role = source.getRoleName()
    what = "%s %s" % (role, source.name)
    if role == "table cell":
        what += " / " + source.description
    return what


# An object gone by the time its event is read (the progress window's)
# is noted as such.
def on_focus(event):
    try:
        if event.detail1 == 1 and event.host_application.name == "vandrel":
            heard.append(spoken(event))
            focused.append(event.source)
    except GLib.GError:
        heard.append("gone")


checks = []  # the check box's states, as they were told


def on_checked(event):
    try:
        if event.source.getRoleName() == "check box":
            checks.append(event.detail1)
    except GLib.GError:
        pass


def on_showing(event):
    try:
        if event.detail1 == 1 and event.source.getRoleName() == "alert":
            heard.append("alert " + event.source.name)
    except GLib.GError:
        pass


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "vandrel" and app.childCount > 0:
            return app
    return None


found = [None]


def registered():
    found[0] = program()
    return found[0] is not None


if not wait_until(registered, 20):
    sys.exit("no application 'vandrel' on the accessibility bus")
frame = found[0].getChildAtIndex(0)


def settled():
    # Extents are never cached: the call goes to the program.
    settle(xping, window, lambda: frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))


def keys(*sequence):
    for k in sequence:
        subprocess.run(["xdotool", "key", "--delay", "30", k], check=True)


# until: what else the keys bring about that the events do not show; a
# check box, for one, is clicked a moment after its key.
def step(what, sequence, expected, until=lambda: True, timeout=10):
    heard.clear()
    keys(*sequence)
    wait_until(lambda: len(heard) >= len(expected) and until(), timeout)
    # Any event more than expected has come too once the program settled.
    settled()
    if heard != expected:
        failures.append("%s: heard %s, expected %s" % (what, heard, expected))
        if "DEBUG_TREE" in os.environ:
            dump(pyatspi.Registry.getDesktop(0), 0)


def dump(node, depth):
    if depth > 12:
        return
    for i in range(node.childCount):
        c = node.getChildAtIndex(i)
        if c is None:
            continue
        if depth > 0 or c.name == "vandrel":
            print("  " * depth + "%s %r" % (c.getRoleName(), c.name))
            if c.getRoleName() != "table":
                dump(c, depth + 1)


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
pyatspi.Registry.registerEventListener(on_checked, "object:state-changed:checked")
subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
settled()

cell = "table cell %s / %s"
step("F2 opens the cell editor", ["F2"], ["text Fecha, fila 1"])
# The editor is found from the table down and from itself up: it is the
# only child of its cell, which is a child of the table.
editor = focused[-1] if focused else None
if editor is not None:
    parent = editor.parent
    if parent is None or parent.getRoleName() != "table cell" \
            or parent.description != "Fecha, fila 1" or editor.getIndexInParent() != 0:
        failures.append("the editor's parent: %s %r" % (
            parent.getRoleName() if parent else None, parent.description if parent else None))
    elif parent.childCount != 1 or parent.getChildAtIndex(0) != editor:
        failures.append("the editor is not its cell's child")
    elif parent.parent is None or parent.parent.name != "Libro de cuentas" \
            or parent.getIndexInParent() < 0:
        failures.append("the editor's cell is not the table's child")
step("Escape closes it", ["Escape"], [cell % ("01/09/26", "Fecha, fila 1")])
step("F2 opens it again", ["F2"], ["text Fecha, fila 1"])
step("Enter closes it", ["Return"], [cell % ("01/09/26", "Fecha, fila 1")])
step("Tab to the next cell", ["Tab"], [cell % ("Saldo inicial", "Concepto, fila 1")])
step("Ctrl+F opens the find bar", ["ctrl+f"], ["text Buscar"])
step("a text that is nowhere", ["z", "z", "q", "Return"], ["alert No se encontró «zzq»."])
step("a text found after the end",
     ["ctrl+a", "S", "a", "l", "d", "o", "space", "i", "Return"],
     ["alert Se llegó al final; se sigue desde el principio."])
step("Escape closes the bar", ["Escape"], [cell % ("Saldo inicial", "Concepto, fila 1")])
step("Ctrl+Tab round the panel", ["ctrl+Tab"] * 5,
     ["spin button Desde", "spin button Hasta", "push button Imprimir",
      "check box Ver Fechas entre el", cell % ("Saldo inicial", "Concepto, fila 1")])
checks.clear()
step("Alt+V filters", ["alt+v"], ["check box Ver Fechas entre el"], lambda: checks == [1])
step("and again", ["alt+v"], [], lambda: checks == [1, 0])
step("Ctrl+Tab to Desde", ["ctrl+Tab"] * 2,
     [cell % ("Saldo inicial", "Concepto, fila 1"), "spin button Desde"])
# The calendar's parts have names; its close rebuilds the filter, which
# moves the grid without a word.
# (Qt's calendar tells of its current day before its table takes the
# focus: only where the focus lands is checked.)
heard.clear()
keys("F4")
wait_until(lambda: "table Calendario" in heard, 10)
settled()
if not heard or heard[-1] != "table Calendario":
    failures.append("F4 opens the calendar: heard %s" % heard)
# The calendar's window, from its table up.
calendar = focused[-1] if focused else None
while calendar is not None and calendar.parent is not None \
        and calendar.parent.getRoleName() != "application":
    calendar = calendar.parent


def named(node, depth=0):
    found = set()
    for i in range(node.childCount if depth < 12 else 0):
        c = node.getChildAtIndex(i)
        if c is not None and c.getRoleName() != "table cell":
            found.add((c.getRoleName(), c.name))
            found |= named(c, depth + 1)
    return found


parts = named(calendar) if calendar is not None else set()
for part in (("push button", "Mes anterior"), ("push button", "Mes siguiente"),
             ("spin button", "Año"), ("table", "Calendario")):
    if part not in parts:
        failures.append("the calendar has no %s %r" % part)
step("Escape closes it", ["Escape"], ["spin button Desde"])
step("Ctrl+Tab into the grid", ["ctrl+Tab"] * 4,
     ["spin button Hasta", "push button Imprimir", "check box Ver Fechas entre el",
      cell % ("Saldo inicial", "Concepto, fila 1")])
# A box, and the cell again once it is gone.
step("Ctrl+Delete asks", ["ctrl+Delete"], ["alert Confirm", "push button OK"])
step("Escape answers", ["Escape"], [cell % ("Saldo inicial", "Concepto, fila 1")])
if printing:
    heard.clear()
    keys("ctrl+p")
    # The run ends on the last row, which the grid names once it is over.
    wait_until(lambda: any(h.startswith("table cell") for h in heard), 60)
    settled()
    if "DEBUG_TREE" in os.environ:
        print("print run:", heard)
    cells = [h for h in heard if h.startswith("table cell")]
    if len(cells) != 1 or "Concepto, fila 1" in cells[0]:
        failures.append("a print run: heard %s" % heard)

for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
