// Finding an entry from the main window: Ctrl+F and the find bar, F3 and
// Shift+F3, folded case and accents, going round with a note, nothing
// found, the filter, and a pending entry that cannot be saved.

#include <QLineEdit>
#include <QtTest>

#include "GuiLedger.h"
#include "platform/db/TTable.h"
#include "platform/widgets/TFindBar.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Row numbers in the checks below are positions in this list, from 0. The order matters: "cafe"
// matches rows 1 and 3, "seguro" rows 2 and 4, and row 0 matches neither, so a search from the
// first row has to move.
const std::vector<LedgerEntry> kEntries = {
    Entry("2024-01-05", "Nómina", std::nullopt, 1500.0),
    Entry("2024-01-10", "Café del bar", 3.0, std::nullopt),
    Entry("2024-02-01", "Seguro del coche", 400.0, std::nullopt),
    Entry("2024-02-10", "CAFETERÍA", 2.5, std::nullopt),
    Entry("2024-03-01", "seguro de hogar", 250.0, std::nullopt),
};

enum Column { Fecha, Concepto };

// findChild goes by object name and gives null if the form has no such child; the callers use the
// result at once.
TFindBar* bar(LedgerWindow& w)
{
    return w.form->findChild<TFindBar*>("FindBar1");
}

int row(LedgerWindow& w)
{
    return w.form->Table1.CurrentRow();
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Each test opens its own LedgerWindow, so rows, messages and boxes start afresh.
class TestFind : public QObject {
    Q_OBJECT

private slots:
    void findsFromTheCurrentRowAndGoesRound();
    void f3FindsAgainWithTheBarClosed();
    void nothingFoundLeavesTheRow();
    void findsOnlyTheRowsTheFilterShows();
    void aPendingEntryThatCannotBeSavedStaysWithItsError();
};

void TestFind::findsFromTheCurrentRowAndGoesRound()
{
    LedgerWindow w(kEntries);
    QVERIFY(bar(w)->isHidden());
    w.key(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar(w)->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar(w)->TextField());
    w.type(text("cafe"));
    w.key(Qt::Key_Return);
    QCOMPARE(row(w), 1);
    QCOMPARE(bar(w)->Message(), QString());
    w.key(Qt::Key_Return);
    QCOMPARE(row(w), 3);
    // Row 4 is all that lies below row 3 and it does not match, so the search starts again at the
    // top, meets row 1 and leaves the note.
    w.key(Qt::Key_Return);
    QCOMPARE(row(w), 1);
    QCOMPARE(bar(w)->Message(), text("Se llegó al final; se sigue desde el principio."));
    // Shift turns the search upwards. Row 0 does not match, so it goes on from the end: row 4
    // fails, row 3 matches.
    w.key(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(row(w), 3);
    QCOMPARE(bar(w)->Message(), text("Se llegó al principio; se sigue desde el final."));
    // Accents typed where the entry has none, in any case.
    bar(w)->TextField()->clear();
    w.type(text("NÓMINA"));
    w.key(Qt::Key_Return);
    QCOMPARE(row(w), 0);
    // The grid shows the entry found as current.
    QCOMPARE(w.grid->currentIndex().row(), 0);
    w.key(Qt::Key_Escape);
    QVERIFY(bar(w)->isHidden());
    QCOMPARE(QApplication::focusWidget(), w.grid);
    QVERIFY(w.boxes.boxes.empty());
}

void TestFind::f3FindsAgainWithTheBarClosed()
{
    LedgerWindow w(kEntries);
    // With nothing to find yet, F3 opens the bar.
    w.key(Qt::Key_F3);
    QVERIFY(bar(w)->isVisible());
    w.type(text("seguro"));
    // Escape closes the bar before any search has run; the typed text stays there for F3.
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_F3);
    QCOMPARE(row(w), 2);
    QCOMPARE(QApplication::focusWidget(), w.grid);
    w.key(Qt::Key_F3);
    QCOMPARE(row(w), 4);
    w.key(Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(row(w), 2);
    // There is no match above row 2, so the search goes round to row 4, and the bar is on show
    // again with the note.
    w.key(Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(row(w), 4);
    QVERIFY(bar(w)->isVisible());
    QCOMPARE(bar(w)->Message(), text("Se llegó al principio; se sigue desde el final."));
}

void TestFind::nothingFoundLeavesTheRow()
{
    LedgerWindow w(kEntries);
    // Starting on row 2 lets the check tell a kept row from a fall back to the first one.
    w.click(2, Concepto);
    w.key(Qt::Key_F, Qt::ControlModifier);
    w.type(text("alquiler"));
    w.key(Qt::Key_Return);
    QCOMPARE(row(w), 2);
    QCOMPARE(bar(w)->Message(), text("No se encontró «alquiler»."));
    // Typing again clears the note.
    w.type(text("s"));
    QCOMPARE(bar(w)->Message(), QString());
}

void TestFind::findsOnlyTheRowsTheFilterShows()
{
    LedgerWindow w(kEntries);
    // The dates leave rows 2 and 3 of the list, now rows 0 and 1. "seguro" is already on the
    // current row, so the search passes row 1 and comes back round to it; "seguro de hogar" also
    // matches but is filtered out.
    w.form->Table1.SetFilter("([Fecha] >= '01/02/24') AND [Fecha] <= '29/02/24'");
    w.form->Table1.SetFiltered(true);
    QCOMPARE(w.grid->model()->rowCount(), 2);
    w.grid->setFocus();
    w.key(Qt::Key_F, Qt::ControlModifier);
    w.type(text("seguro"));
    w.key(Qt::Key_Return);
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("Seguro del coche"));
    QCOMPARE(bar(w)->Message(), text("Se llegó al final; se sigue desde el principio."));
    bar(w)->TextField()->clear();
    w.type(text("café"));
    w.key(Qt::Key_Return);
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("CAFETERÍA"));
    QCOMPARE(bar(w)->Message(), QString());
}

void TestFind::aPendingEntryThatCannotBeSavedStaysWithItsError()
{
    LedgerWindow w(kEntries);
    w.key(Qt::Key_F, Qt::ControlModifier);
    w.type(text("seguro"));
    w.key(Qt::Key_Escape);
    w.click(0, Fecha);
    // February has no 31st, so the text cannot be applied. F3 has to save the pending entry before
    // it moves, and so stops here: one box, same row, editor open, file untouched.
    w.type(text("31/02/24"));
    QVERIFY(w.grid->CellEditor());
    w.key(Qt::Key_F3);
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    QCOMPARE(ErrorBoxText(w.boxes.boxes[0].text), text("'31/02/24' is not a valid date."));
    QCOMPARE(row(w), 0);
    QCOMPARE(w.state(), DataSetState::Edit);
    QVERIFY(w.grid->CellEditor());
    QCOMPARE(w.grid->CellEditor()->text(), text("31/02/24"));
    QCOMPARE(StoredRows(w.path)[0], std::string("2024-01-05|Nómina||1500"));
    // Corrected, the entry is saved and the search moves on.
    w.grid->CellEditor()->setText(text("06/01/24"));
    w.key(Qt::Key_F3);
    QCOMPARE(row(w), 2);
    QCOMPARE(StoredRows(w.path)[0], std::string("2024-01-06|Nómina||1500"));
}

QTEST_MAIN(TestFind)
#include "tst_find.moc"
