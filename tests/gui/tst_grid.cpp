// The ledger grid's editing keys, driven as a user would, with the data set
// and the stored rows checked after each.

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QtTest>

#include "FakePrinter.h"
#include "GuiLedger.h"
#include "PrintTesting.h"
#include "report/TForm1.h"
#include "platform/db/TTable.h"
#include "platform/widgets/TBitBtn.h"
#include "platform/widgets/TCheckBox.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Each string is one row of the file as StoredRows gives it back: ISO date, Concepto, Debe and
// Haber between bars, with an unset amount left empty and a point for decimals. A window built on
// kThree starts from these three rows, so a test that must leave the file alone compares against
// this list as it stands.
const std::vector<std::string> kStored = {
    "2024-01-10|Uno||50",
    "2024-01-11|Dos|20|",
    "2024-01-12|Tres|12.5|20",
};

// The values are the grid's column numbers and go straight into cell(), click() and columnWidth(),
// so their order must match the order on screen. Saldo is a column of the grid only; the stored
// rows have no field for it.
enum Column { Fecha, Concepto, Debe, Haber, Saldo };

// Entries whose Concepto is their number from 1, each with a Haber of 1.
std::vector<LedgerEntry> numberedEntries(int count)
{
    std::vector<LedgerEntry> entries;
    for (int n = 1; n <= count; ++n) {
        // Concepto is one more than the row's index, so a cell's text shows which row was really
        // read: row 2500 must show "2501".
        entries.push_back(Entry("2024-01-10", std::to_string(n).c_str(), std::nullopt, 1.0));
    }
    return entries;
}

} // namespace

// Qt Test runs each private slot as a test, except keys_data, which it calls first to fill the
// table that keys then goes through once per row. The tests share no window: each builds its own
// LedgerWindow and so starts from a fresh set of entries.
class TestGrid : public QObject {
    Q_OBJECT

private slots:
    void showsEachEntryWithItsOwnBalance();
    void keys_data();
    void keys();
    void escapeDropsTypedTextThenTheEntry();
    void invalidTextKeepsTheEntryAndTheCell();
    void amountAndBalanceCellsRefuseOtherCharacters();
    void conceptoStopsAtEightyCharacters();
    void ctrlDeleteAsksFirst();
    void leavingTheGridDropsOnlyAnUntouchedNewEntry();
    void clickingAnotherRowSavesTheEntry();
    void readOnlyLedgerIgnoresChanges();
    void lockedLedgerKeepsTheEntryUntilSavedAgain();
    void entryChangedByAnotherProgramIsNotPutBack();
    void ctrlDeleteRemovesOnlyTheEntryShown();
    void anotherProgramsChangesShowWithinASecond();
    void aPrintRunSeesTheRowsItStartedWith();
    void aLongLedgerShowsAtOnceAndFinishesItsRowsAfterPainting();
    void rowsTheFileWithholdsShowOnceItGivesThem();
    void keysCarryTheCurrentEntryThroughTheWindow();
    void wheelAndBarScrollTheWholeLedger();
    void anOpenEditorIsKeptOrAppliedWhenTheWindowMoves();
    void otherProgramsChangesKeepTheTopRowOfAWindow();
    void aWindowFollowsTheCountTheFinishedRowListGives();
};

// The balance belongs to the single entry, Haber minus Debe, and is not carried down the ledger.
// The third row gives 20 - 12.5 = 7.50, and the second gives -20.00, where a running total would
// show 50 - 20 = 30.00.
void TestGrid::showsEachEntryWithItsOwnBalance()
{
    LedgerWindow w(kThree);
    QCOMPARE(w.grid->model()->rowCount(), 3);
    QCOMPARE(w.cell(0, Fecha), QStringLiteral("10/01/24"));
    QCOMPARE(w.cell(0, Debe), QString());
    QCOMPARE(w.cell(0, Saldo), QStringLiteral("50,00 €"));
    QCOMPARE(w.cell(1, Saldo), QStringLiteral("-20,00 €"));
    QCOMPARE(w.cell(2, Saldo), QStringLiteral("7,50 €"));
    QCOMPARE(w.grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Fecha"));
    // Fixed widths, and the default one from the display width of 15.
    QCOMPARE(w.grid->columnWidth(Fecha), 61);
    QCOMPARE(w.grid->columnWidth(Concepto), 276);
    QCOMPARE(w.grid->columnWidth(Saldo), 98);
    // The default width depends on the font, so it is worked out from the grid's own metrics
    // instead of being written as a number. With digits 7 pixels wide, for instance, it comes to 7
    // * 15 + 4 = 109.
    const int digit = w.grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    QCOMPARE(w.grid->columnWidth(Debe), digit * 15 + 4);
    QCOMPARE(w.grid->columnWidth(Haber), digit * 15 + 4);
}

// Each row: where the grid starts, the keys, and what the data set and the
// file hold afterwards. "T" stands for today's entry appended at the end.
void TestGrid::keys_data()
{
    // The names and types here must match the QFETCH lines in keys(), which look each value up by
    // name and stop the run on a different type. The state travels as an int and is cast back for
    // the comparison.
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("startColumn");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QStringList>("stored");

    // Builds the expected file from kStored: one row may be swapped for another text, and further
    // rows are added at the end. With the default of -1 no index matches, so stored({}) means the
    // file is unchanged.
    auto stored = [](std::initializer_list<const char*> extra, int replace = -1,
                      const char* with = nullptr) {
        QStringList rows;
        for (std::size_t i = 0; i < kStored.size(); ++i) {
            // Both branches become a std::string, so "with" is converted only for the row being
            // replaced. A call that names a row to replace must therefore also give its text,
            // since a null pointer cannot be turned into a string.
            rows << QString::fromStdString(static_cast<int>(i) == replace ? with : kStored[i]);
        }
        for (const char* e : extra) {
            rows << QString::fromUtf8(e);
        }
        return rows;
    };
    const int browse = static_cast<int>(DataSetState::Browse);
    const int edit = static_cast<int>(DataSetState::Edit);
    const int insert = static_cast<int>(DataSetState::Insert);

    // keys: "x..." types text; names in angle brackets are keys.
    QTest::newRow("typing starts editing") << 0 << 1 << "Nuevo" << edit << 0 << 3 << stored({});
    // Enter closes the cell but not the entry: the data set stays in Edit and the file keeps
    // "Uno". Only leaving the row, as in the next case, writes the change.
    QTest::newRow("Enter applies, not saved")
        << 0 << 1 << "Nuevo<Enter>" << edit << 0 << 3 << stored({});
    QTest::newRow("Down saves and moves")
        << 0 << 1 << "Nuevo<Down>" << browse << 1 << 3 << stored({}, 0, "2024-01-10|Nuevo||50");
    QTest::newRow("Up saves and moves")
        << 1 << 2 << "7<Up>" << browse << 0 << 3 << stored({}, 1, "2024-01-11|Dos|7|");
    QTest::newRow("Tab applies, moves a column")
        << 0 << 1 << "Nuevo<Tab>" << edit << 0 << 3 << stored({});
    // The new row counts in the grid at once, four rows instead of three, while the file still
    // holds three. Most of the cases that follow turn on this difference between rows shown and
    // rows stored.
    QTest::newRow("Insert adds above") << 1 << 1 << "<Insert>" << insert << 1 << 4 << stored({});
    // The dropped entry stood at row 1 with "Dos" pushed down to row 2. When it goes, "Dos" is
    // back at row 1, so the current row is again 1 after a Down.
    QTest::newRow("Insert then Down drops it")
        << 1 << 1 << "<Insert><Down>" << browse << 1 << 3 << stored({});
    QTest::newRow("Insert then Up drops it")
        << 1 << 1 << "<Insert><Up>" << browse << 0 << 3 << stored({});
    // The entry is typed at row 1 but the file keeps entries in the order they were added, so it
    // ends up last. The current row stays 1 and the count stays 4, now because four rows are
    // stored.
    QTest::newRow("Insert, type, Down saves it last")
        << 1 << 1 << "<Insert>Nueva<Down>" << browse << 1 << 4 << stored({ "2026-12-22|Nueva||" });
    QTest::newRow("Down from the last appends")
        << 2 << 1 << "<Down>" << insert << 3 << 4 << stored({});
    // The second Down must not save the untouched entry or add another: the state, row 3 and count
    // of 4 are the same as after one Down.
    QTest::newRow("Down on an appended entry does nothing")
        << 2 << 1 << "<Down><Down>" << insert << 3 << 4 << stored({});
    QTest::newRow("Up drops an appended entry")
        << 2 << 1 << "<Down><Up>" << browse << 2 << 3 << stored({});
    // Column 4 is Saldo, the last one, and row 2 is the last row, so Tab has no cell left to go to
    // and adds an entry as Down would.
    QTest::newRow("Tab past the last cell appends")
        << 2 << 4 << "<Tab>" << insert << 3 << 4 << stored({});
    QTest::newRow("Shift+Tab goes to the row above")
        << 1 << 0 << "<Backtab>" << browse << 0 << 3 << stored({});
    QTest::newRow("Ctrl+End, Ctrl+Home")
        << 1 << 1 << "<Ctrl+End>" << browse << 2 << 3 << stored({});
    QTest::newRow("Ctrl+Home") << 2 << 1 << "<Ctrl+Home>" << browse << 0 << 3 << stored({});
    QTest::newRow("Page Down stops at the last")
        << 0 << 1 << "<PageDown>" << browse << 2 << 3 << stored({});
    // The comma is the decimal sign when typing, while the stored row has a point: "12,5" becomes
    // 12.5. Enter only applies the amount, and the Down after it does the saving.
    QTest::newRow("Enter on a new amount saves on Down")
        << 0 << 2 << "12,5<Enter><Down>" << browse << 1 << 3
        << stored({}, 0, "2024-01-10|Uno|12.5|50");
}

namespace {

// Plays a key script on the window: a name in angle brackets is sent as one key with its
// modifiers, and each other character is typed by itself. A '<' therefore always opens a name and
// cannot be typed as text.
void press(LedgerWindow& w, const QString& keys)
{
    // The names must be spelled exactly as in the scripts. QMap::value gives a default pair for a
    // name it does not have, so a misspelt one sends key 0 and raises no error here.
    static const QMap<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> named = {
        { "Enter", { Qt::Key_Return, Qt::NoModifier } },
        { "Down", { Qt::Key_Down, Qt::NoModifier } },
        { "Up", { Qt::Key_Up, Qt::NoModifier } },
        { "Tab", { Qt::Key_Tab, Qt::NoModifier } },
        { "Backtab", { Qt::Key_Backtab, Qt::ShiftModifier } },
        { "Insert", { Qt::Key_Insert, Qt::NoModifier } },
        { "Escape", { Qt::Key_Escape, Qt::NoModifier } },
        { "Ctrl+End", { Qt::Key_End, Qt::ControlModifier } },
        { "Ctrl+Home", { Qt::Key_Home, Qt::ControlModifier } },
        { "PageDown", { Qt::Key_PageDown, Qt::NoModifier } },
        { "F2", { Qt::Key_F2, Qt::NoModifier } },
    };
    for (qsizetype i = 0; i < keys.size();) {
        if (keys[i] == u'<') {
            // Each '<' needs its '>', because the loop goes on from the character after the
            // closing bracket. In "Nuevo<Down>" the name starts at 6, the bracket closes at 10,
            // and i becomes 11, the end of the string.
            const qsizetype end = keys.indexOf(u'>', i);
            const auto k = named.value(keys.mid(i + 1, end - i - 1));
            w.key(k.first, k.second);
            i = end + 1;
        } else {
            w.type(QString(keys[i]));
            ++i;
        }
    }
}

} // namespace

void TestGrid::keys()
{
    QFETCH(int, startRow);
    QFETCH(int, startColumn);
    QFETCH(QString, keys);
    QFETCH(int, state);
    QFETCH(int, row);
    QFETCH(int, rowCount);
    QFETCH(QStringList, stored);

    LedgerWindow w(kThree);
    w.click(startRow, startColumn);
    // Checks that the click alone put the data set on the starting row, so that a wrong row
    // further down can be blamed on the keys.
    QCOMPARE(w.form->Table1.CurrentRow(), startRow);
    press(w, keys);
    QCOMPARE(static_cast<int>(w.state()), state);
    QCOMPARE(w.form->Table1.CurrentRow(), row);
    QCOMPARE(w.grid->model()->rowCount(), rowCount);
    // The data set and the grid each keep a current row. Both are compared with the same number,
    // since a key that moved only one of them would leave the user looking at a different entry
    // from the one being edited.
    QCOMPARE(w.grid->currentIndex().row(), row);
    // The text of an unexpected box is written out before the check that fails on it, because
    // QVERIFY leaves the test at once and would otherwise show only that the list was not empty.
    for (const auto& box : w.boxes.boxes) {
        qWarning() << "unexpected box:" << box.text;
    }
    QVERIFY(w.boxes.boxes.empty());
    QStringList actual;
    for (const auto& r : StoredRows(w.path)) {
        actual << QString::fromStdString(r);
    }
    QCOMPARE(actual, stored);
}

void TestGrid::escapeDropsTypedTextThenTheEntry()
{
    LedgerWindow w(kThree);
    w.click(0, Concepto);
    // Enter puts "Otro" into the field and closes the cell, and typing "Más" opens it again. The
    // entry now has one change applied and another still in the editor, which is what lets the two
    // Escapes be told apart.
    press(w, "Otro<Enter>Más");
    QVERIFY(w.grid->CellEditor());
    w.key(Qt::Key_Escape); // the typed "Más" goes, the applied "Otro" stays
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(w.cell(0, Concepto), QStringLiteral("Otro"));
    w.key(Qt::Key_Escape); // then the whole change of the entry
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(w.cell(0, Concepto), QStringLiteral("Uno"));

    // Escape on a new entry makes it disappear.
    press(w, "<Insert>Nueva<Escape><Escape>");
    // The first Escape took the typed "Nueva" and the second the entry itself, so the count is
    // back at three with nothing asked and nothing saved.
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(w.grid->model()->rowCount(), 3);
}

void TestGrid::invalidTextKeepsTheEntryAndTheCell()
{
    // One bad input: the column it is typed into, the text, and the message expected in the box.
    // The second case has the form of a date but names a day that February does not have.
    struct Case {
        int column;
        QString typed;
        QString message;
    };
    const Case cases[] = {
        { Debe, "1,2,3", "'1,2,3' is not a valid floating point value for field 'Debe'" },
        { Fecha, "31/2/99", "'31/2/99' is not a valid date." },
        { Fecha, "5-3-99", "'5-3-99' is not a valid date." },
    };
    for (const Case& c : cases) {
        // A window per case keeps the cases apart: the box count starts at zero each time, so
        // exactly one box is expected, and the first row is still as it was stored.
        LedgerWindow w(kThree);
        auto& boxes = w.boxes;
        w.click(0, c.column);
        w.type(c.typed);
        w.key(Qt::Key_Down);
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].kind, MessageBoxKind::Error);
        QCOMPARE(ErrorBoxText(boxes.boxes[0].text), c.message);
        QCOMPARE(boxes.boxes[0].caption, ApplicationTitle());
        // The move did not happen; the cell keeps the typed text.
        QCOMPARE(w.form->Table1.CurrentRow(), 0);
        QCOMPARE(w.state(), DataSetState::Edit);
        QVERIFY(w.grid->CellEditor());
        // The rejected text has to stay in the open editor so that the user can correct it. Had
        // the move or the save gone ahead, the typed text would be lost with the editor.
        QCOMPARE(w.grid->CellEditor()->text(), c.typed);
        QCOMPARE(StoredRows(w.path).front(), kStored.front());
    }
}

void TestGrid::amountAndBalanceCellsRefuseOtherCharacters()
{
    LedgerWindow w(kThree);
    w.click(0, Debe);
    w.type("a");
    // A refused character must not even begin an edit. If it did, the entry would be in Edit state
    // with no change made to it.
    QCOMPARE(w.state(), DataSetState::Browse);
    QVERIFY(!w.grid->CellEditor());
    w.type("4x5");
    QVERIFY(w.grid->CellEditor());
    // With the editor opened by the "4", the "x" is dropped and the "5" still arrives, so one bad
    // character does not spoil the rest of the amount.
    QCOMPARE(w.grid->CellEditor()->text(), QStringLiteral("45"));
    // The first Escape closes the editor and the second cancels the entry's edit. The balance
    // check below needs this start, since it expects Browse.
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_Escape);

    // The balance never edits, whatever is typed.
    w.click(0, Saldo);
    press(w, "7<F2>");
    QVERIFY(!w.grid->CellEditor());
    QCOMPARE(w.state(), DataSetState::Browse);
}

void TestGrid::conceptoStopsAtEightyCharacters()
{
    LedgerWindow w(kThree);
    w.click(0, Concepto);
    // The letter takes two bytes in UTF-8, so the test tells a limit in characters from one in
    // bytes: 80 of the 90 are kept, which is 160 bytes in the file. With a plain letter the two
    // limits would look the same.
    w.type(QString(90, u'ñ'));
    QCOMPARE(w.grid->CellEditor()->text().size(), 80);
    w.key(Qt::Key_Down);
    std::string eighty;
    for (int i = 0; i < 80; ++i) {
        eighty += "ñ";
    }
    // Comparing the stored row as well shows that the text the editor accepted is saved whole and
    // not cut a second time on its way to the file.
    QCOMPARE(StoredRows(w.path).front(), "2024-01-10|" + eighty + "||50");
}

void TestGrid::ctrlDeleteAsksFirst()
{
    LedgerWindow w(kThree);
    auto& boxes = w.boxes;
    w.click(1, Concepto);
    // The answer given to the next question. With false the box is still recorded, so the test can
    // check its wording and then that the entry was kept.
    boxes.answer = false;
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    QCOMPARE(boxes.boxes[0].kind, MessageBoxKind::Confirm);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Delete record?"));
    QCOMPARE(boxes.boxes[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(StoredRows(w.path).size(), std::size_t(3));

    boxes.answer = true;
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    // Exactly the middle entry is gone. "Tres" moves up to row 1, which the next check reads from
    // the grid.
    QCOMPARE(StoredRows(w.path), (std::vector<std::string> { kStored[0], kStored[2] }));
    QCOMPARE(w.cell(1, Concepto), QStringLiteral("Tres"));

    // A new entry is only dropped; an empty ledger is not asked about.
    press(w, "<Insert>Nueva");
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    // The boxes so far are the refused question, the accepted one and one more for the new entry.
    // That entry was never in the file, so the stored count stays at two although the answer was
    // yes.
    QCOMPARE(boxes.boxes.size(), std::size_t(3));
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(StoredRows(w.path).size(), std::size_t(2));
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(StoredRows(w.path).empty());
    // Two deletions have emptied the ledger. The count is taken here and must not change on the
    // next Ctrl+Delete, which has no entry to ask about.
    const auto asked = boxes.boxes.size();
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes.boxes.size(), asked);

    // Down in an empty ledger makes a first entry, dated today.
    w.key(Qt::Key_Down);
    QCOMPARE(w.state(), DataSetState::Insert);
    // The expected date is a literal, the same day as the "2026-12-22" in keys_data, so both hold
    // only while the ledger's idea of today is 22 December 2026.
    QCOMPARE(w.cell(0, Fecha), QStringLiteral("22/12/26"));
}

void TestGrid::leavingTheGridDropsOnlyAnUntouchedNewEntry()
{
    LedgerWindow w(kThree);
    w.click(2, Concepto);
    // Down on the last row appends an entry, and nothing is typed into it. Moving the focus away
    // is then enough to drop it, without a question or a save.
    w.key(Qt::Key_Down);
    QCOMPARE(w.state(), DataSetState::Insert);
    w.form->CheckBox1->setFocus(Qt::TabFocusReason);
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(w.grid->model()->rowCount(), 3);

    // This time the entry has been typed into, so leaving the grid must keep it. The text moves
    // from the editor to the field, and the state stays Edit until something saves or cancels it.
    w.grid->setFocus();
    w.click(0, Concepto);
    w.type("Sin guardar");
    w.form->BitBtn1->setFocus(Qt::TabFocusReason);
    // Applied to the field, not saved.
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("Sin guardar"));
    QCOMPARE(StoredRows(w.path), kStored);

    // A bad value taken out of the grid brings the focus back with the box.
    auto& boxes = w.boxes;
    w.grid->setFocus();
    // The entry at row 0 still has its earlier change pending. Clicking another cell of the same
    // row does not save it, so the bad amount is typed into an entry already in Edit.
    w.click(0, Debe);
    w.type("1,2,3");
    w.form->CheckBox1->setFocus(Qt::TabFocusReason);
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    // The focus may come back only after events have been processed, hence the waiting form of the
    // check. It may also land on an editor inside the grid and not on the grid itself, so either
    // counts.
    QTRY_VERIFY(w.grid->hasFocus() || w.grid->isAncestorOf(QApplication::focusWidget()));
}

void TestGrid::clickingAnotherRowSavesTheEntry()
{
    LedgerWindow w(kThree);
    w.click(0, Haber);
    w.type("60");
    // Leaving the row by mouse saves just as Down does. The balance of row 0 then follows the new
    // Haber: 60 with no Debe gives 60.00.
    w.click(2, Concepto);
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(w.form->Table1.CurrentRow(), 2);
    QCOMPARE(StoredRows(w.path).front(), std::string("2024-01-10|Uno||60"));
    QCOMPARE(w.cell(0, Saldo), QStringLiteral("60,00 €"));
}

void TestGrid::readOnlyLedgerIgnoresChanges()
{
    LedgerWindow w(kThree, true);
    auto& boxes = w.boxes;
    w.click(0, Concepto);
    // The script tries each way of changing the ledger: typing, Insert, Tab through the columns
    // past Saldo, and Down. Three Downs are enough to go beyond the last of three rows, where a
    // writable ledger would append an entry.
    press(w, "abc<Insert><Tab><Tab><Tab><Tab><Down><Down><Down>");
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(w.state(), DataSetState::Browse);
    // Ctrl+Delete does not even ask: a question would offer something that a read-only ledger
    // cannot do.
    QVERIFY(boxes.boxes.empty());
    QCOMPARE(StoredRows(w.path), kStored);
    QCOMPARE(w.grid->model()->rowCount(), 3);
}

void TestGrid::lockedLedgerKeepsTheEntryUntilSavedAgain()
{
    LedgerWindow w(kThree);
    auto& boxes = w.boxes;
    w.click(0, Concepto);
    w.type("Bloqueado");
    {
        // A second connection to the same file stands in for another program. BEGIN EXCLUSIVE
        // keeps other connections from writing until the ROLLBACK, so the Down in between has to
        // fail.
        SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        w.key(Qt::Key_Down);
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("locked")));
        QCOMPARE(w.state(), DataSetState::Edit);
        QCOMPARE(w.form->Table1.CurrentRow(), 0);
        other.exec("ROLLBACK");
    }
    // The same key again, with the lock gone, saves the text typed before the failure. Nothing was
    // retyped, so this also proves that the failed save left the entry whole.
    w.key(Qt::Key_Down);
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(StoredRows(w.path).front(), std::string("2024-01-10|Bloqueado||50"));
}

void TestGrid::entryChangedByAnotherProgramIsNotPutBack()
{
    LedgerWindow w(kThree);
    auto& boxes = w.boxes;
    // The file changes after the grid has read the row, so the entry being edited is based on old
    // contents. Saving it as it stands would put "Dos" back over "De otro".
    ExecSql(w.path, "UPDATE vdr SET Concepto = 'De otro' WHERE ID = 2");
    w.click(1, Debe);
    w.type("99");
    w.key(Qt::Key_Down);
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    QCOMPARE(ErrorBoxText(boxes.boxes[0].text),
        QString::fromStdString("The entry was changed by another program.\nFile: " + w.path + "."));
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(w.form->Table1.CurrentRow(), 1);
    // The other program's Concepto is there and Debe is still 20, not 99: the refused save wrote
    // none of its fields, not even the one the other program had left alone.
    QCOMPARE(StoredRows(w.path)[1], std::string("2024-01-11|De otro|20|"));

    // The first Escape drops the typed text, the second the entry's change,
    // and the row then shows what the other program stored.
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_Escape);
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(w.cell(1, Concepto), QStringLiteral("De otro"));
    QCOMPARE(w.cell(1, Debe), QStringLiteral("20,00 €"));
}

void TestGrid::ctrlDeleteRemovesOnlyTheEntryShown()
{
    LedgerWindow w(kThree);
    auto& boxes = w.boxes;
    // Another program deletes "Tres" and gives its number to a new entry.
    ExecSql(w.path,
        "DELETE FROM vdr WHERE ID = 3; "
        "INSERT INTO vdr (ID, Fecha, Concepto) VALUES (3, '2024-02-01', 'Farmacia')");
    w.click(2, Concepto);
    // The grid still shows the deleted entry, under whose number another one is now stored. A
    // deletion that went by ID alone would remove "Farmacia", which the user has never seen.
    QCOMPARE(w.cell(2, Concepto), QStringLiteral("Tres"));
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    // One box is the question, answered yes, and the other the refusal. The question comes first
    // because the conflict is found only when the deletion is tried.
    QCOMPARE(boxes.boxes.size(), std::size_t(2));
    QCOMPARE(ErrorBoxText(boxes.boxes[1].text),
        QString::fromStdString("The entry was changed by another program.\nFile: " + w.path + "."));
    QCOMPARE(StoredRows(w.path)[2], std::string("2024-02-01|Farmacia||"));
    // Escape shows the entry as it now is.
    w.key(Qt::Key_Escape);
    QCOMPARE(w.cell(2, Concepto), QStringLiteral("Farmacia"));

    // An entry deleted elsewhere: one box, and its row goes with it.
    ExecSql(w.path, "DELETE FROM vdr WHERE ID = 2");
    w.click(1, Concepto);
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    // Two more boxes than before: the question and the notice that the entry is already gone. No
    // Escape is needed this time, as the row leaves the grid by itself and "Farmacia" moves up to
    // row 1.
    QCOMPARE(boxes.boxes.size(), std::size_t(4));
    QVERIFY(boxes.boxes[3].text.startsWith(QStringLiteral("Record/key deleted.")));
    QCOMPARE(w.grid->model()->rowCount(), 2);
    QCOMPARE(w.cell(1, Concepto), QStringLiteral("Farmacia"));
    QCOMPARE(StoredRows(w.path).size(), std::size_t(2));
}

void TestGrid::anotherProgramsChangesShowWithinASecond()
{
    std::vector<LedgerEntry> entries;
    for (int i = 1; i <= 200; ++i) {
        // Debe equals the entry's number, so an amount also tells which entry a row holds: the row
        // with ID 113 shows 113.00 until it is changed.
        entries.push_back(Entry("2024-01-10", ("Entrada " + std::to_string(i)).c_str(), i, {}));
    }
    LedgerWindow w(entries);
    auto other = [&](const char* sql) { ExecSql(w.path, sql); };
    // Entry 111 current, entry 101 at the top.
    w.click(0, Concepto);
    // Record numbers start at 1 and rows at 0, so record 111 is row 110. The bar works in rows, so
    // its value of 100 puts entry 101 at the top.
    w.form->Table1.SetRecNo(111);
    w.grid->RowScrollBar()->setValue(100);
    QCOMPARE(w.grid->TopRow(), 100);
    QCOMPARE(w.form->Table1.CurrentRow(), 110);

    other("DELETE FROM vdr WHERE ID <= 10; UPDATE vdr SET Concepto = 'Cambiada' WHERE ID = 112; "
          "INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-01', 'Nueva')");
    // 200 entries less 10 deleted plus 1 added make 191. The ten deleted rows were above both
    // marks, so the current row goes from 110 to 100 and the top row from 100 to 90, with the same
    // entries in both places.
    QTRY_COMPARE_WITH_TIMEOUT(w.grid->model()->rowCount(), 191, 1000);
    QCOMPARE(w.form->Table1.CurrentRow(), 100);
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("Entrada 111"));
    QCOMPARE(w.grid->RowOf(w.grid->currentIndex()), 100);
    QCOMPARE(w.grid->TopRow(), 90);
    // ID 112 was at row 111 and is now at 101. The added entry is the last of 191, which is row
    // 190.
    QCOMPARE(w.cell(101, Concepto), QStringLiteral("Cambiada"));
    QCOMPARE(w.cell(190, Concepto), QStringLiteral("Nueva"));

    // Text being typed is never touched: the change waits for the entry.
    w.click(101, Concepto);
    w.type("Mía");
    other("UPDATE vdr SET Debe = 5 WHERE ID = 113");
    // Called directly so that the grid certainly looks for changes while the editor is open.
    // Waiting for it to happen would prove nothing if no look had taken place yet.
    w.grid->FollowLiveChanges();
    QCOMPARE(w.grid->CellEditor()->text(), QStringLiteral("Mía"));
    // ID 113, at row 102 since the deletions, is not the row being typed into, yet its old amount
    // stays too. The whole update waits until both Escapes have brought the data set back to
    // Browse.
    QCOMPARE(w.cell(102, Debe), QStringLiteral("113,00 €"));
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(w.cell(102, Debe), QStringLiteral("5,00 €"), 1000);
    QCOMPARE(w.cell(101, Concepto), QStringLiteral("Cambiada"));
    QVERIFY(w.boxes.boxes.empty());
}

void TestGrid::aPrintRunSeesTheRowsItStartedWith()
{
    LedgerWindow w(NumberedEntries(100));
    // The report reads the same table as the grid, which is why a grid that followed changes
    // during the run would alter the rows being printed.
    TForm1 form1(w.form->Table1);
    FakePrinter printer;
    w.form->SetReportHolder(&form1);
    form1.SetPrinter(&printer);
    form1.MessageInterval = std::chrono::milliseconds(0);
    int steps = 0;
    // Starts at -1 so that a second step that never ran cannot be taken for a real count.
    int countDuringRun = -1;
    QTimer during;
    // A timer of 0 fires each time the event loop has handled what was waiting. Here that means
    // while the print run processes events, so its steps fall inside the run.
    during.setInterval(0);
    connect(&during, &QTimer::timeout, [&] {
        // The work is split over two ticks: first the other program deletes half the entries,
        // then, with the run still going, the grid is told to follow. The count taken right after
        // must still be 100.
        if (++steps == 1) {
            SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
            other.exec("DELETE FROM vdr WHERE ID <= 50");
        } else if (steps == 2) {
            w.grid->FollowLiveChanges();
            countDuringRun = w.form->Table1.RecordCount();
        }
    });
    during.start();
    // The click starts the run, and the timer is stopped as soon as the call returns. The check on
    // steps then makes sure that both ticks happened; without it the test could pass with no
    // change made during the run.
    QTest::mouseClick(w.form->BitBtn1, Qt::LeftButton);
    during.stop();
    QVERIFY(steps >= 2);
    QCOMPARE(countDuringRun, 100);
    QCOMPARE(printer.submitted.size(), std::size_t(1));
    // Once the run is over the grid follows again.
    w.grid->FollowLiveChanges();
    QTRY_COMPARE(w.form->Table1.RecordCount(), 50);
}

void TestGrid::aLongLedgerShowsAtOnceAndFinishesItsRowsAfterPainting()
{
    LedgerWindow w(numberedEntries(3000));
    TTable& t = w.form->Table1;
    // The count is right before the event loop has run, although the row list may still be
    // unfinished. It is compared again once the list is complete, since the rows must not jump
    // while the user is looking at them.
    QCOMPARE(w.grid->model()->rowCount(), 3000);
    QCOMPARE(w.cell(0, Concepto), QStringLiteral("1"));
    QTRY_VERIFY(t.RowListComplete());
    QCOMPARE(w.grid->model()->rowCount(), 3000);
    w.key(Qt::Key_End, Qt::ControlModifier);
    // RecNo counts from 1, so the last record is 3000 while its row is 2999.
    QCOMPARE(t.RecNo(), 3000);
    QCOMPARE(w.cell(2999, Concepto), QStringLiteral("3000"));
}

// Rows the grid has not read yet, while another program holds the file past
// the busy timeout: painting raises no error and shows them once it can.
void TestGrid::rowsTheFileWithholdsShowOnceItGivesThem()
{
    LedgerWindow w(numberedEntries(3000));
    TTable& t = w.form->Table1;
    // Waiting for the row list first leaves only the contents of the rows to be read. The lock
    // below then affects the reading of one far row and not the building of the list.
    QTRY_VERIFY(t.RowListComplete());
    QAbstractItemModel* model = w.grid->model();
    // Row 2500 is far from the rows on show at the top, so its contents have not been needed yet
    // and asking for them has to go to the file.
    const QModelIndex far = model->index(2500, Concepto);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    {
        SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        QVariant held;
        // The model is asked directly, as a view does when it paints. An exception must not pass
        // through Qt's painting code, so the catch turns one into a plain test failure.
        try {
            held = model->data(far, Qt::DisplayRole);
        } catch (...) {
            QFAIL("reading a row under another program's lock threw out of the model");
        }
        QCOMPARE(held.toString(), QString());
        other.exec("ROLLBACK");
    }
    // The view repaints a cell when dataChanged tells it to, so the signal matters as much as the
    // value: without it the empty row would stay on screen after the lock was gone.
    QTRY_VERIFY(changed.count() > 0);
    QCOMPARE(model->data(far, Qt::DisplayRole).toString(), QStringLiteral("2501"));
    QVERIFY(w.boxes.boxes.empty());
}

// --- the window of rows ------------------------------------------------------
// A ledger of 1000 entries in a window of 100 rows, some five screens: the
// window's edges are met within a few keys.

namespace {

constexpr int kLedgerRows = 1000;
constexpr int kWindow = 100;

// Rows count from 0 and the texts from 1, so row 500 is "Asiento 501". The text also gives the
// entry's ID as long as none has been deleted, which the tests below use to tell which entry moved
// where.
QString asiento(int row)
{
    return QStringLiteral("Asiento %1").arg(row + 1);
}

int wholeRowsInView(const TDBGrid& grid)
{
    // Whole division leaves out a row that is only partly in view: 350 pixels with rows of 17 give
    // 20, with 10 pixels left over. The tests use this number as the length of a page.
    return grid.viewport()->height() / grid.RowHeight();
}

// The ledger row the indicator column marks, read from its pixels: the
// row of the first line that has the mark's ink in the middle.
int markedRow(TDBGrid& grid)
{
    QHeaderView* indicator = grid.verticalHeader();
    // Reading the painted header checks what the user sees, not what the grid believes is current.
    // The image's y is used as the widget's y too, which holds at a device pixel ratio of 1.
    const QImage image = indicator->grab().toImage();
    const QRgb ink = indicator->palette().color(QPalette::ButtonText).rgb();
    const int x = image.width() / 2;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == ink) {
            // logicalIndexAt gives a row of the model, which is a row within the window, and RowOf
            // turns it into the ledger's row.
            return grid.RowOf(grid.model()->index(indicator->logicalIndexAt(y), 0));
        }
    }
    // No ink was found, so the current entry is scrolled out of sight. The wheel test expects
    // exactly this.
    return -1;
}

// The current entry is the grid's current cell, in sight, marked, and the
// rows and the bar on show agree with the top row.
void checkCurrentInSight(LedgerWindow& w)
{
    // A failed check returns from this function only, not from the test that called it. The test
    // is still marked as failed but goes on with its next line.
    TDBGrid& grid = *w.grid;
    const int row = w.form->Table1.CurrentRow();
    const int top = grid.TopRow();
    QCOMPARE(grid.RowOf(grid.currentIndex()), row);
    QVERIFY2(row >= top && row < top + wholeRowsInView(grid),
        qPrintable(QStringLiteral("row %1, top %2").arg(row).arg(top)));
    QCOMPARE(w.cell(row, Concepto), asiento(row));
    QCOMPARE(w.cell(top, Concepto), asiento(top));
    // A screen reader hears the ledger's row number, not the window's.
    QCOMPARE(grid.IndexOf(top, Concepto).data(Qt::AccessibleDescriptionRole).toString(),
        QStringLiteral("Concepto, fila %1").arg(top + 1));
    // IndexOf goes from a ledger row to the model's index, the opposite of RowOf. Position 0 means
    // that the top row lies flush under the titles and is not cut.
    QCOMPARE(grid.rowViewportPosition(grid.IndexOf(top, 0).row()), 0);
    QCOMPARE(grid.RowScrollBar()->value(), top);
    QCOMPARE(markedRow(grid), row);
}

} // namespace

void TestGrid::keysCarryTheCurrentEntryThroughTheWindow()
{
    LedgerWindow w(NumberedEntries(kLedgerRows));
    w.grid->SetWindowRows(kWindow);
    TTable& t = w.form->Table1;
    // With a window the model holds 100 rows whatever the length of the ledger, so from here on a
    // model row and a ledger row are different numbers.
    QCOMPARE(w.grid->model()->rowCount(), kWindow);
    const int page = wholeRowsInView(*w.grid);
    // The upper bound keeps the counts below within the ledger: with 24 rows to a page, twelve
    // pages and 100 Downs reach row 388, well short of 999, so no move is cut short by the end.
    QVERIFY(page > 5 && page < kWindow / 4);
    w.click(0, Concepto);

    // Page Down well past the first window's end, then Down row by row
    // over the next one's.
    for (int i = 1; i <= 12; ++i) {
        w.key(Qt::Key_PageDown);
        QCOMPARE(t.CurrentRow(), i * page);
        checkCurrentInSight(w);
    }
    for (int i = 0; i < kWindow; ++i) {
        w.key(Qt::Key_Down);
    }
    QCOMPARE(t.CurrentRow(), 12 * page + kWindow);
    checkCurrentInSight(w);

    w.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(t.CurrentRow(), kLedgerRows - 1);
    checkCurrentInSight(w);
    // The last page is full: with 20 rows to a page the top row is 980 and rows 980 to 999 are on
    // show. The bar's maximum is the same number, as its value is the top row.
    QCOMPARE(w.grid->TopRow(), kLedgerRows - page);
    QCOMPARE(w.grid->RowScrollBar()->maximum(), kLedgerRows - page);
    // The window's last row must be the ledger's last. If it stopped short, the end of the ledger
    // could not be reached; if it went further, it would show rows that do not exist.
    QCOMPARE(w.grid->RowOf(w.grid->model()->index(kWindow - 1, 0)), kLedgerRows - 1);
    for (int i = 0; i < 3; ++i) {
        w.key(Qt::Key_PageUp);
    }
    QCOMPARE(t.CurrentRow(), kLedgerRows - 1 - 3 * page);
    checkCurrentInSight(w);
    // Ctrl+Down, Ctrl+Up: the bottom and top rows on show.
    w.key(Qt::Key_Down, Qt::ControlModifier);
    // Ctrl+Down moves to the last whole row on show without scrolling: from top row 920 with 20 to
    // a page, that is 939.
    QCOMPARE(t.CurrentRow(), w.grid->TopRow() + page - 1);
    w.key(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(t.CurrentRow(), w.grid->TopRow());

    w.key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(t.CurrentRow(), 0);
    checkCurrentInSight(w);
    QCOMPARE(w.grid->TopRow(), 0);

    // An entry appended at the end of a windowed ledger.
    w.key(Qt::Key_End, Qt::ControlModifier);
    w.key(Qt::Key_Down);
    QCOMPARE(w.state(), DataSetState::Insert);
    // The unsaved entry takes the row after the last stored one, 1000, so the window has to reach
    // one row beyond the stored count for it to be shown and marked.
    QCOMPARE(t.CurrentRow(), kLedgerRows);
    QCOMPARE(w.grid->RowOf(w.grid->currentIndex()), kLedgerRows);
    QCOMPARE(markedRow(*w.grid), kLedgerRows);
    QCOMPARE(w.cell(kLedgerRows, Fecha), QStringLiteral("22/12/26"));
    QVERIFY(w.boxes.boxes.empty());
}

void TestGrid::wheelAndBarScrollTheWholeLedger()
{
    LedgerWindow w(NumberedEntries(kLedgerRows));
    w.grid->SetWindowRows(kWindow);
    TDBGrid& grid = *w.grid;
    // This bar counts ledger rows. The view's own vertical bar could only cover the 100 rows of
    // the window, so it must stay hidden.
    QScrollBar* bar = grid.RowScrollBar();
    const int page = wholeRowsInView(grid);
    w.click(0, Concepto);
    // The bar spans the ledger: its thumb is a page of the whole.
    QVERIFY(bar->isVisible());
    QVERIFY(!grid.verticalScrollBar()->isVisible());
    // The value is the top row, so it ends a page short of the count. With pageStep equal to a
    // page, the thumb's share of the bar is the share of the ledger on show.
    QCOMPARE(bar->maximum(), kLedgerRows - page);
    QCOMPARE(bar->pageStep(), page);

    // The wheel, a notch at a time, three rows each, over several windows
    // and back; the current entry stays where it is.
    auto wheel = [&](int notches) {
        const QPoint at = grid.viewport()->rect().center();
        for (int i = 0; i < std::abs(notches); ++i) {
            // One notch is an angle of 120, negative for scrolling down. The notches are sent one
            // by one, so the window has to move several times on the way, as 100 notches of three
            // rows cover 300 rows.
            QWheelEvent e(at, grid.viewport()->mapToGlobal(at), {}, { 0, notches < 0 ? -120 : 120 },
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid.viewport(), &e);
        }
    };
    wheel(-100);
    QCOMPARE(grid.TopRow(), 300);
    QCOMPARE(bar->value(), 300);
    QCOMPARE(w.cell(300, Concepto), asiento(300));
    QCOMPARE(grid.rowViewportPosition(grid.IndexOf(300, 0).row()), 0);
    QCOMPARE(w.form->Table1.CurrentRow(), 0);
    // The current entry is still row 0, far above the rows on show, so no row may carry the mark.
    // A mark left behind on the same line of the window would be found here.
    QCOMPARE(markedRow(grid), -1);
    wheel(100);
    QCOMPARE(grid.TopRow(), 0);
    checkCurrentInSight(w);
    // Scrolled far from the current entry, a key acts on it and shows it.
    wheel(-100);
    // Right moves from Concepto to Debe and, as it acts on the current entry, must also bring row
    // 0 back into sight from row 300.
    w.key(Qt::Key_Right);
    QCOMPARE(grid.CurrentColumn(), int(Debe));
    checkCurrentInSight(w);

    // The thumb dragged to the end and back with the mouse.
    auto thumb = [&] {
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.orientation = Qt::Vertical;
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.sliderPosition = bar->sliderPosition();
        opt.sliderValue = bar->value();
        opt.singleStep = bar->singleStep();
        opt.pageStep = bar->pageStep();
        opt.subControls = QStyle::SC_All;
        return bar->style()
            ->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar)
            .center();
    };
    // Drags as a hand would, one pixel at a time, so the grid has to follow each value on the way
    // and not only the last. The loop stops one pixel before toY, and the release is made at toY
    // itself.
    auto drag = [&](int toY) {
        const QPoint from = thumb();
        QTest::mousePress(bar, Qt::LeftButton, {}, from);
        for (int y = from.y(); y != toY; y += toY > from.y() ? 1 : -1) {
            // The move carries the left button as held, which is what makes the bar treat it as a
            // drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(from.x(), y),
                bar->mapToGlobal(QPointF(from.x(), y)), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
            QApplication::sendEvent(bar, &move);
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(from.x(), toY));
    };
    drag(bar->height() - 1);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(grid.TopRow(), kLedgerRows - page);
    QCOMPARE(w.cell(kLedgerRows - 1, Concepto), asiento(kLedgerRows - 1));
    // The top row whole under the titles, the last one whole in sight.
    QCOMPARE(grid.rowViewportPosition(grid.IndexOf(grid.TopRow(), 0).row()), 0);
    // Adds a row's height to its top edge: the lower edge of the last row must lie within the
    // viewport, or the last entry would be cut off with the bar already at its end.
    QVERIFY(grid.rowViewportPosition(grid.IndexOf(kLedgerRows - 1, 0).row()) + grid.RowHeight()
        <= grid.viewport()->height());
    drag(0);
    QCOMPARE(grid.TopRow(), 0);
    QCOMPARE(w.cell(0, Concepto), asiento(0));
    checkCurrentInSight(w);
}

void TestGrid::anOpenEditorIsKeptOrAppliedWhenTheWindowMoves()
{
    LedgerWindow w(NumberedEntries(kLedgerRows));
    w.grid->SetWindowRows(kWindow);
    TTable& t = w.form->Table1;
    w.click(0, Concepto);
    w.type("Mío");

    // Within the window the editor stays open, its text as typed.
    w.grid->SetTopRow(40);
    // With row 40 at the top, row 0 can still be in the window of 100, only scrolled out of sight,
    // so its editor has no reason to close.
    QCOMPARE(w.grid->TopRow(), 40);
    QVERIFY(w.grid->CellEditor());
    QCOMPARE(w.grid->CellEditor()->text(), QStringLiteral("Mío"));
    // The window leaving its row: the text goes into the field first, the
    // entry still pending, the file untouched.
    w.grid->SetTopRow(500);
    // Row 0 cannot be in the same window as row 500, so its cell goes away and the editor with it.
    QCOMPARE(w.grid->TopRow(), 500);
    QVERIFY(!w.grid->CellEditor());
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("Mío"));
    QCOMPARE(StoredRows(w.path).front(), std::string("2026-02-01|Asiento 1|1.5|3"));
    w.grid->SetTopRow(0);
    // The grid shows the pending text although the row has left the window and come back; the file
    // gets it only with the Down that follows.
    QCOMPARE(w.cell(0, Concepto), QStringLiteral("Mío"));
    w.key(Qt::Key_Down);
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(StoredRows(w.path).front(), std::string("2026-02-01|Mío|1.5|3"));

    // Text that cannot go into its field keeps the window where it is:
    // the grid scrolls to the window's end only, and says why once.
    w.click(2, Debe);
    w.type("1,2,3");
    // Two attempts, so that the single box expected below shows that the refusal is told once and
    // not on each scroll.
    w.grid->SetTopRow(600);
    w.grid->SetTopRow(700);
    // The window stays on its first 100 rows, so the top row stays below 100 although 600 and 700
    // were asked for, and row 2 keeps both its index and its editor.
    QVERIFY(w.grid->TopRow() < kWindow);
    QVERIFY(w.grid->IndexOf(2, Debe).isValid());
    QVERIFY(w.grid->CellEditor());
    QCOMPARE(w.grid->CellEditor()->text(), QStringLiteral("1,2,3"));
    QTRY_COMPARE(w.boxes.boxes.size(), std::size_t(1));
    QCOMPARE(ErrorBoxText(w.boxes.boxes[0].text),
        QStringLiteral("'1,2,3' is not a valid floating point value for field 'Debe'"));
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(t.CurrentRow(), 2);
}

void TestGrid::otherProgramsChangesKeepTheTopRowOfAWindow()
{
    LedgerWindow w(NumberedEntries(kLedgerRows));
    w.grid->SetWindowRows(kWindow);
    TTable& t = w.form->Table1;
    const int page = wholeRowsInView(*w.grid);
    // A connection is opened for each statement and closed on return, so none is left holding the
    // file when the grid looks for changes.
    auto other = [&](const std::string& sql) {
        SQLite::Database db(w.path, SQLite::OPEN_READWRITE);
        db.exec(sql);
    };
    w.click(0, Concepto);
    w.grid->SetTopRow(500);

    // Ten entries above go: the same entry stays at the top.
    other("DELETE FROM vdr WHERE ID <= 10");
    w.grid->FollowLiveChanges();
    // The check of the rows goes on after FollowLiveChanges has returned, and the counts and
    // positions below are only settled once it is over.
    QTRY_VERIFY(!t.RowCheckRunning());
    QCOMPARE(t.RowCount(), kLedgerRows - 10);
    // The ten deleted entries were above the top row, so its number falls from 500 to 490 while
    // its text is still that of row 500 in the full ledger, "Asiento 501".
    QCOMPARE(w.grid->TopRow(), 490);
    QCOMPARE(w.cell(490, Concepto), asiento(500));
    QCOMPARE(w.grid->RowScrollBar()->maximum(), kLedgerRows - 10 - page);
    QCOMPARE(w.grid->RowScrollBar()->value(), 490);

    // Fewer rows than a window, then many again: every row, then a
    // window once more, the top entry kept each time.
    other("DELETE FROM vdr WHERE ID > 50 AND ID <= 500 OR ID > 540");
    w.grid->FollowLiveChanges();
    QTRY_VERIFY(!t.RowCheckRunning());
    // AND binds before OR, so IDs 51 to 500 and those above 540 go. IDs 11 to 50 and 501 to 540
    // are left, 40 of each. Entry 501 therefore stands at row 40, and the 80 rows fit in the model
    // without a window.
    QCOMPARE(t.RowCount(), 80);
    QCOMPARE(w.grid->model()->rowCount(), 80);
    QCOMPARE(w.grid->TopRow(), 40);
    QCOMPARE(w.cell(40, Concepto), asiento(500));
    // The recursive query counts from 1 to 2000 and adds one entry for each number, after the 80
    // already there. Rows above the top are unchanged, so it stays at 40 while the model goes back
    // to a window of 100.
    other("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
          "INSERT INTO vdr (Fecha, Concepto) SELECT '2026-03-01', 'Nueva ' || i FROM n");
    w.grid->FollowLiveChanges();
    QTRY_VERIFY(!t.RowCheckRunning());
    QCOMPARE(t.RowCount(), 2080);
    QCOMPARE(w.grid->model()->rowCount(), kWindow);
    QCOMPARE(w.grid->TopRow(), 40);
    QCOMPARE(w.cell(40, Concepto), asiento(500));
    QCOMPARE(w.grid->RowScrollBar()->maximum(), 2080 - page);
    w.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(t.CurrentRow(), 2079);
    QCOMPARE(w.grid->TopRow(), 2080 - page);
    // Row 2079 is the last of 2080 and holds the last entry added, so the window reaches the new
    // end and not the one known before.
    QCOMPARE(w.cell(2079, Concepto), QStringLiteral("Nueva 2000"));
    QCOMPARE(markedRow(*w.grid), 2079);
    QVERIFY(w.boxes.boxes.empty());
}

// A ledger whose rowids leave gaps, opened counted by their span: the count
// turns out smaller once the row list is whole, with the grid at its end.
void TestGrid::aWindowFollowsTheCountTheFinishedRowListGives()
{
    LedgerWindow w(NumberedEntries(kLedgerRows));
    TTable& t = w.form->Table1;
    {
        SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
        // Leaves the odd IDs from 1 to 999: 500 entries over a span of 999 numbers.
        other.exec("DELETE FROM vdr WHERE ID % 2 = 0");
    }
    // Opening the table again makes it count from the file as it now is, with the gaps, before the
    // row list has been read.
    t.Close();
    t.Open();
    w.grid->SetWindowRows(kWindow);
    const int page = wholeRowsInView(*w.grid);
    QVERIFY(!t.RowListComplete());
    // The first count is the span of the IDs, 999, so the bar ends at 999 less a page. This must
    // be read before events are processed, since the row list may be finished then.
    QCOMPARE(w.grid->RowScrollBar()->maximum(), kLedgerRows - 1 - page);

    w.grid->setFocus();
    // Goes to the end while the count is still too high, so the current row and the top row both
    // have to be brought back once the real count of 500 is known.
    w.key(Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY(t.RowListComplete());
    const int rows = kLedgerRows / 2;
    QCOMPARE(t.RowCount(), rows);
    QCOMPARE(w.grid->model()->rowCount(), kWindow);
    QCOMPARE(w.grid->RowScrollBar()->maximum(), rows - page);
    QCOMPARE(t.CurrentRow(), rows - 1);
    QCOMPARE(w.grid->TopRow(), rows - page);
    QCOMPARE(w.grid->RowOf(w.grid->currentIndex()), rows - 1);
    // With only odd IDs left, row r holds ID 2r + 1, which is the text of asiento(2r). The last
    // row, 499, gives asiento(998), "Asiento 999"; the top row, 500 less a page, gives
    // asiento(1000 less two pages).
    QCOMPARE(w.cell(rows - 1, Concepto), asiento(kLedgerRows - 2));
    QCOMPARE(w.cell(rows - page, Concepto), asiento(kLedgerRows - 2 * page));
    QCOMPARE(markedRow(*w.grid), rows - 1);
    QVERIFY(w.boxes.boxes.empty());
}

// Supplies a main with a QApplication, which the widgets need. The include after it brings in the
// moc output, necessary here because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
