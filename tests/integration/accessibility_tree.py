#!/usr/bin/python3
# Walks what a screen reader gets over AT-SPI from the program and from the
# controls' window, and checks each control's name, role and value. Each
# argument is "<application name>"; prints one line per failure and exits 1
# when there was any.
import sys

import pyatspi

from accessibility_wait import wait_until

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def application(name, timeout=20):
    found = []

    def registered():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name and app.childCount > 0:
                found.append(app)
                return True
        return False

    if not wait_until(registered, timeout):
        sys.exit("no application %r on the accessibility bus" % name)
    return found[-1]


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        if child.getRoleName() != "table":
            yield from descendants(child)


def find(root, role, name):
    for node in descendants(root):
        if node.getRoleName() == role and node.name == name:
            return node
    failures.append("no %s named %r; there are: %s" % (role, name, ", ".join(
        "%s %r" % (n.getRoleName(), n.name) for n in descendants(root))))
    return None


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def main_window():
    app = application("vandrel")
    frames = [app.getChildAtIndex(i) for i in range(app.childCount)]
    frame = next((f for f in frames if f.getRoleName() == "frame" and f.name == "Vandrel"), None)
    check(frame is not None, "no frame named 'Vandrel': %s" % [(f.getRoleName(), f.name) for f in frames])
    if frame is None:
        return

    grid = find(frame, "table", "Libro de cuentas")
    if grid is not None:
        table = grid.queryTable()
        titles = [table.getColumnHeader(c).name for c in range(table.nColumns)]
        check(titles == ["Fecha", "Concepto", "Debe", "Haber", "Saldo"], "column titles %s" % titles)
        check(table.nRows >= 3, "the grid reads %d rows" % table.nRows)
        # A cell is read with its value, its column's title and its row.
        cell = table.getAccessibleAt(2, 1)
        check(cell.getRoleName() == "table cell", "cell role %s" % cell.getRoleName())
        check(cell.name != "", "the cell at row 3, Concepto, reads nothing")
        check(cell.description == "Concepto, fila 3", "cell description %r" % cell.description)
        amount = table.getAccessibleAt(0, 3)
        check(amount.description == "Haber, fila 1", "cell description %r" % amount.description)
        # The row indicator's mark in words; no title sorted yet.
        rows = [table.getRowHeader(r).name for r in range(2)]
        check(rows == ["Fila 1, actual", "Fila 2"], "row headers %s" % rows)
        orders = [table.getColumnHeader(c).description for c in range(table.nColumns)]
        check(orders == [""] * 5, "column orders %s" % orders)
        # A title's action sorts as a click does: rising, falling, the
        # table's order again.
        title = table.getColumnHeader(1)
        action = title.queryAction()
        names = [(action.getName(i), action.getDescription(i)) for i in range(action.nActions)]
        check(names == [("Press", "Ordena por esta columna: ascendente, descendente, "
                         "orden de la tabla")], "the title's actions %s" % names)
        sorted_by = []
        for _ in range(3):
            action.doAction(0)
            sorted_by.append(title.description)
        check(sorted_by == ["orden ascendente", "orden descendente", ""],
              "Concepto's title, pressed three times: %s" % sorted_by)

    # Each picker is labelled by the words before it.
    for name, label in (("Desde", "Ver Fechas entre el"), ("Hasta", "y el")):
        picker = find(frame, "spin button", name)
        if picker is None:
            continue
        labels = [t.name for r in picker.getRelationSet()
                  if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for t in (r.getTarget(i) for i in range(r.getNTargets()))]
        check(labels == [label], "%s is labelled by %s" % (name, labels))

    for name in ("Desde", "Hasta"):
        picker = find(frame, "spin button", name)
        if picker is not None:
            check(text_of(picker) == "22/01/99", "%s reads %r" % (name, text_of(picker)))
    # The words are the check box's, read once: not again as a label of
    # their own.
    same = [n.getRoleName() for n in descendants(frame) if n.name == "Ver Fechas entre el"]
    check(same == ["check box"], "named 'Ver Fechas entre el': %s" % same)
    find(frame, "push button", "Imprimir")
    find(frame, "label", "y el")


def controls_window():
    app = application("accessible_controls")
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    form = next((w for w in windows if w.name == "Contador"), None)
    check(form is not None, "no window 'Contador': %s" % [(w.getRoleName(), w.name) for w in windows])
    if form is not None:
        digits = find(form, "label", "-4207")
        if digits is not None:
            check(text_of(digits) == "-4207", "TDigitNum reads %r" % text_of(digits))
            value = digits.queryValue()
            check(value.currentValue == -4207, "TDigitNum's value %r" % value.currentValue)

    progress = next((w for w in windows if w.name == "Printing progress"), None)
    check(progress is not None, "no window 'Printing progress'")
    if progress is not None:
        bar = find(progress, "progress bar", "Progress")
        if bar is not None:
            check(bar.queryValue().currentValue == 40, "the bar's value %r" % bar.queryValue().currentValue)
        find(progress, "push button", "Cancel")
        find(progress, "label", "40%  Completed")


# A loaded machine registers a window's controls on the bus a while after
# the window itself: the walk is tried again until it holds or time runs out.
def walk():
    failures.clear()
    for what in sys.argv[1:]:
        {"program": main_window, "controls": controls_window}[what]()
    return not failures


wait_until(walk, 30)
for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
