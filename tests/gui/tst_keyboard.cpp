// The main window worked with the keyboard alone: out of the grid and round
// the panel, the mnemonics and Ctrl+P, the keypad's decimal key in an
// amount, a date typed into a picker; and two faults seen there (a drop-down opened past a refused
// move, the top row cut after Ctrl+End).

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest>

#include "FakePrinter.h"
#include "GuiLedger.h"
#include "PrintTesting.h"
#include "platform/widgets/TBitBtn.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDateTimePicker.h"
#include "report/TForm1.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

const std::vector<LedgerEntry> kTwo = {
    Entry("1999-01-10", "Uno", std::nullopt, 50.0),
    Entry("1999-03-11", "Dos", 20.0, std::nullopt),
};

// The window with a report holder printing to a printer of the test's own.
struct KeyboardWindow {
    explicit KeyboardWindow(const std::vector<LedgerEntry>& entries = kTwo)
        : window(entries)
        , form1(window.form->Table1)
    {
        window.form->SetReportHolder(&form1);
        form1.SetPrinter(&printer);
    }
    TMainForm& form() { return *window.form; }

    LedgerWindow window;
    TForm1 form1;
    FakePrinter printer;
};

QPoint arrowOf(TDateTimePicker* picker)
{
    QStyleOptionComboBox option;
    option.initFrom(picker);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    return picker->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, picker)
        .center();
}

// The control with the focus, the grid for its cell editor.
QWidget* focusedControl(TMainForm& f)
{
    QWidget* w = QApplication::focusWidget();
    return w && f.DBGrid1->isAncestorOf(w) ? f.DBGrid1 : w;
}

bool calendarShown(TDateTimePicker* picker)
{
    QCalendarWidget* calendar = picker->calendarWidget();
    return calendar && calendar->window()->isVisible();
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    void ctrlTabGoesOnAlongTheTabOrder_data();
    void ctrlTabGoesOnAlongTheTabOrder();
    void ctrlTabAppliesTheTextItLeaves();
    void mnemonicsAndCtrlP();
    void keypadDecimalTypesTheRegionalSeparator_data();
    void keypadDecimalTypesTheRegionalSeparator();
    void dropArrowPastARefusedMoveOpensNothing();
    void ctrlEndShowsWholeRowsAtTheTop_data();
    void ctrlEndShowsWholeRowsAtTheTop();
    void aDateTypedIntoAPickerStaysThere_data();
    void aDateTypedIntoAPickerStaysThere();
};

void TestKeyboard::ctrlTabGoesOnAlongTheTabOrder_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<bool>("editing");
    QTest::newRow("forwards") << false << false;
    QTest::newRow("forwards from the cell editor") << false << true;
    QTest::newRow("backwards") << true << false;
    QTest::newRow("backwards from the cell editor") << true << true;
}

void TestKeyboard::ctrlTabGoesOnAlongTheTabOrder()
{
    QFETCH(bool, backwards);
    QFETCH(bool, editing);
    KeyboardWindow k;
    TMainForm& f = k.form();
    LedgerWindow& w = k.window;
    if (editing) {
        w.key(Qt::Key_F2);
        QVERIFY(w.grid->CellEditor());
    }
    // Plain Tab stays among the cells.
    w.key(Qt::Key_Tab);
    QCOMPARE(w.grid->CurrentColumn(), 1);
    QCOMPARE(focusedControl(f), f.DBGrid1);

    QList<QWidget*> order
        = { f.DateTimePicker1, f.DateTimePicker2, f.BitBtn1, f.CheckBox1, f.DBGrid1 };
    if (backwards) {
        std::reverse(order.begin(), order.end() - 1);
    }
    const Qt::KeyboardModifiers mods
        = backwards ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
    for (QWidget* next : order) {
        w.key(backwards ? Qt::Key_Backtab : Qt::Key_Tab, mods);
        QTRY_COMPARE(focusedControl(f), next);
    }
    QVERIFY(w.boxes.boxes.empty());
    QVERIFY(!f.CheckBox1->isChecked());
    QVERIFY(k.printer.submitted.empty());
}

void TestKeyboard::ctrlTabAppliesTheTextItLeaves()
{
    KeyboardWindow k;
    LedgerWindow& w = k.window;
    w.click(0, 1);
    w.key(Qt::Key_F2);
    w.key(Qt::Key_End);
    w.type(QStringLiteral(" más"));
    w.key(Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(focusedControl(k.form()), k.form().DateTimePicker1);
    // Applied to the entry, which stays pending until the next move saves it.
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(k.form().Table1Concepto.AsString(), std::string("Uno más"));
    QVERIFY(!w.grid->CellEditor());

    // Text that is no value of its field keeps the focus in the grid, with the box.
    w.click(1, 0);
    QCOMPARE(StoredRows(w.path).at(0), std::string("1999-01-10|Uno más||50"));
    w.key(Qt::Key_F2);
    w.type(QStringLiteral("40/40"));
    w.key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    QTRY_COMPARE(focusedControl(*w.form), w.grid);
    QVERIFY(w.grid->CellEditor());
    QCOMPARE(w.grid->CellEditor()->text(), QStringLiteral("40/40"));
}

void TestKeyboard::mnemonicsAndCtrlP()
{
    KeyboardWindow k;
    TMainForm& f = k.form();
    LedgerWindow& w = k.window;
    // Shown without the "&", read by a screen reader without it.
    QCOMPARE(f.CheckBox1->accessibleName(), QString());
    QVERIFY(f.BitBtn1->CaptionRect().width() > 0);

    w.key(Qt::Key_V, Qt::AltModifier);
    QTRY_VERIFY(f.CheckBox1->isChecked());
    QVERIFY(f.Table1.Filtered());
    w.key(Qt::Key_V, Qt::AltModifier);
    QTRY_VERIFY(!f.CheckBox1->isChecked());
    QVERIFY(!f.Table1.Filtered());

    w.grid->setFocus();
    w.key(Qt::Key_I, Qt::AltModifier);
    QTRY_COMPARE(k.printer.submitted.size(), std::size_t(1));
    QVERIFY(QTest::qWaitForWindowActive(&f));

    // Ctrl+P from the grid's cell editor, then from a picker.
    w.grid->setFocus();
    w.key(Qt::Key_F2);
    QVERIFY(w.grid->CellEditor());
    w.key(Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(k.printer.submitted.size(), std::size_t(2));
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.DateTimePicker2->setFocus(Qt::TabFocusReason);
    w.key(Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(k.printer.submitted.size(), std::size_t(3));
    QVERIFY(w.boxes.boxes.empty());
}

void TestKeyboard::keypadDecimalTypesTheRegionalSeparator_data()
{
    QTest::addColumn<bool>("editorOpen");
    QTest::addColumn<Qt::Key>("decimalKey");
    // The keypad gives "." or "," by the keyboard's layout.
    QTest::newRow("typed into the cell, keypad .") << false << Qt::Key_Period;
    QTest::newRow("typed into the cell, keypad ,") << false << Qt::Key_Comma;
    QTest::newRow("in the open cell editor, keypad .") << true << Qt::Key_Period;
}

void TestKeyboard::keypadDecimalTypesTheRegionalSeparator()
{
    QFETCH(bool, editorOpen);
    QFETCH(Qt::Key, decimalKey);
    KeyboardWindow k;
    LedgerWindow& w = k.window;
    w.click(1, 2); // Debe, 20 in the file
    if (editorOpen) {
        w.key(Qt::Key_F2); // opens with its text selected, which typing replaces
        QVERIFY(w.grid->CellEditor());
    }
    for (Qt::Key key : { Qt::Key_1, Qt::Key_2, decimalKey, Qt::Key_5 }) {
        w.key(key, Qt::KeypadModifier);
    }
    QVERIFY(w.grid->CellEditor());
    QCOMPARE(w.grid->CellEditor()->text(), QStringLiteral("12,5"));
    w.key(Qt::Key_Enter, Qt::KeypadModifier);
    w.key(Qt::Key_Up);
    QCOMPARE(w.state(), DataSetState::Browse);
    QVERIFY(w.boxes.boxes.empty());
    QCOMPARE(StoredRows(w.path).at(1), std::string("1999-03-11|Dos|12.5|"));
}

void TestKeyboard::dropArrowPastARefusedMoveOpensNothing()
{
    for (int which = 0; which < 2; ++which) {
        KeyboardWindow k;
        TMainForm& f = k.form();
        LedgerWindow& w = k.window;
        TDateTimePicker* picker = which == 0 ? f.DateTimePicker1 : f.DateTimePicker2;
        w.click(0, 0);
        w.key(Qt::Key_F2);
        w.type(QStringLiteral("40/40"));
        QTest::mouseClick(picker, Qt::LeftButton, {}, arrowOf(picker));
        // The date's error, and only that: no calendar, so no close-up and
        // no filter alert after it.
        QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
        QCOMPARE(int(w.boxes.boxes.front().kind), int(MessageBoxKind::Error));
        QVERIFY(!calendarShown(picker));
        QTRY_COMPARE(focusedControl(*w.form), w.grid);
        QCOMPARE(w.grid->CellEditor()->text(), QStringLiteral("40/40"));
        QCOMPARE(picker->date(), QDate(1999, 1, 22));

        // Corrected, the same click opens it.
        w.grid->CellEditor()->setText(QString());
        w.type(QStringLiteral("12/01/99"));
        QTest::mouseClick(picker, Qt::LeftButton, {}, arrowOf(picker));
        QTRY_VERIFY(calendarShown(picker));
        QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
        QTest::keyClick(picker->calendarWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!calendarShown(picker));
        QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    }
}

void TestKeyboard::ctrlEndShowsWholeRowsAtTheTop_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("42 rows") << 42;
    QTest::newRow("600,000 rows") << 600000;
}

void TestKeyboard::ctrlEndShowsWholeRowsAtTheTop()
{
    QFETCH(int, rows);
    LedgerWindow w(NumberedEntries(rows));
    QHeaderView* indicator = w.grid->verticalHeader();
    // The grid's height leaves part of a row over, wherever the layout
    // puts it; that part must be at the bottom.
    const int rowHeight = w.grid->RowHeight();
    w.form->resize(w.form->width(), w.form->height() + rowHeight / 2 - 1);
    QTRY_VERIFY(w.grid->viewport()->height() % rowHeight != 0);
    w.key(Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(w.form->Table1.CurrentRow(), rows - 1);
    for (int step = 0; step < 3; ++step) {
        QVERIFY(w.grid->TopRow() > 0);
        // The view's own rows, a window of the ledger's.
        const int top = w.grid->rowAt(0);
        QCOMPARE(w.grid->RowOf(w.grid->model()->index(top, 0)), w.grid->TopRow());
        QCOMPARE(w.grid->rowViewportPosition(top), 0);
        QCOMPARE(indicator->sectionViewportPosition(top), 0);
        // The last row whole in sight.
        const QModelIndex last = w.grid->IndexOf(rows - 1, 0);
        QVERIFY(last.isValid());
        QVERIFY(
            w.grid->rowViewportPosition(last.row()) + rowHeight <= w.grid->viewport()->height());
        // Up and down again from the end, as a user reads the last rows.
        w.key(step == 1 ? Qt::Key_PageUp : Qt::Key_Up);
        w.key(Qt::Key_End, Qt::ControlModifier);
    }
}

void TestKeyboard::aDateTypedIntoAPickerStaysThere_data()
{
    // Keys as typed after Ctrl+Tab into "Desde" (22/01/99, day selected):
    // characters, or a name in angle brackets. Today is in the 2000s, where
    // a two-digit year is placed.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("date");
    const int century = QDate::currentDate().year() / 100 * 100;
    QTest::newRow("with the separator") << "01/12/26" << QDate(century + 26, 12, 1);
    QTest::newRow("digits alone") << "011226" << QDate(century + 26, 12, 1);
    QTest::newRow("one-digit day and month") << "1/2/26" << QDate(century + 26, 2, 1);
    QTest::newRow("dashes") << "1-2-26" << QDate(century + 26, 2, 1);
    QTest::newRow("points") << "01.12.26" << QDate(century + 26, 12, 1);
    QTest::newRow("separator in the last part") << "01/12/26/" << QDate(century + 26, 12, 1);
    QTest::newRow("separator on a part not typed into") << "/5" << QDate(1999, 5, 22);
    QTest::newRow("Home, then a day") << "/3<Home>15" << QDate(1999, 3, 15);
    QTest::newRow("End, then a year") << "<End>05" << QDate(century + 5, 1, 22);
    QTest::newRow("End, Home, a day and a month") << "<End><Home>3/4" << QDate(1999, 4, 3);
}

void TestKeyboard::aDateTypedIntoAPickerStaysThere()
{
    QFETCH(QString, keys);
    QFETCH(QDate, date);
    KeyboardWindow k;
    TMainForm& f = k.form();
    LedgerWindow& w = k.window;
    w.key(Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(focusedControl(f), f.DateTimePicker1);
    const QMap<QString, Qt::Key> named = { { "Home", Qt::Key_Home }, { "End", Qt::Key_End } };
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] == u'<') {
            const qsizetype end = keys.indexOf(u'>', i);
            w.key(named.value(keys.mid(i + 1, end - i - 1)));
            i = end;
        } else {
            w.type(QString(keys[i]));
        }
    }
    QCOMPARE(f.DateTimePicker1->date(), date);
    QCOMPARE(focusedControl(f), f.DateTimePicker1);
    QCOMPARE(f.DateTimePicker2->date(), QDate(1999, 1, 22));
    // Typing runs no handler: no filter, no box, nothing printed.
    QVERIFY(f.Table1.Filter().empty());
    QVERIFY(w.boxes.boxes.empty());
    QVERIFY(k.printer.submitted.empty());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
