// The date-range filter on the main window: the check box, the close-up of
// either calendar, and the alert when a rebuild fails.

#include <QCalendarWidget>
#include <QTableView>
#include <QtTest>

#include "GuiLedger.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDateTimePicker.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The dates sit on the edges of March 1999: the day before, the first, the last and the day after.
// The 2099 entry shares its day and month with "Quince", so a bound that loses its century picks
// the wrong one. Of the two amounts, the first lowers an entry's balance and the second raises it.
const std::vector<LedgerEntry> kLedger = {
    Entry("1999-02-28", "Febrero", 1.0, std::nullopt),
    Entry("1999-03-01", "Uno de marzo", 2.0, std::nullopt),
    Entry("1999-03-15", "Quince", std::nullopt, 40.0),
    Entry("1999-03-31", "Fin de marzo", 5.0, 8.0),
    Entry("1999-04-01", "Abril", 6.0, std::nullopt),
    Entry("2099-03-15", "Siglo siguiente", 7.0, std::nullopt),
};

const QStringList kAll
    = { "Febrero", "Uno de marzo", "Quince", "Fin de marzo", "Abril", "Siglo siguiente" };
const QStringList kMarch = { "Uno de marzo", "Quince", "Fin de marzo" };

QWidget* popupOf(TDateTimePicker* p)
{
    // The calendar sits inside the popup, so its top-level window is the one that opens and
    // closes.
    return p->calendarWidget()->window();
}

// Opens the picker's calendar, moves to the day in it, and picks it with Enter.
void pick(TDateTimePicker* p, QDate day)
{
    // Taking the focus matters beyond the key press: when a grid cell is being edited, leaving it
    // applies the typed text to the record.
    p->setFocus();
    QTest::keyClick(p, Qt::Key_F4);
    QVERIFY(popupOf(p)->isVisible());
    // This only moves the selection. The pick is the Enter key, sent to the table view inside the
    // calendar because that is the widget that handles its keys.
    p->calendarWidget()->setSelectedDate(day);
    QTest::keyClick(p->calendarWidget()->findChild<QTableView*>(), Qt::Key_Return);
    QVERIFY(!popupOf(p)->isVisible());
}

// Opens the calendar and closes it with Escape, choosing nothing.
void closeWithoutPicking(TDateTimePicker* p)
{
    p->setFocus();
    QTest::keyClick(p, Qt::Key_F4);
    QVERIFY(popupOf(p)->isVisible());
    QTest::keyClick(popupOf(p), Qt::Key_Escape);
    QVERIFY(!popupOf(p)->isVisible());
}

void toggleBox(LedgerWindow& w)
{
    // As in pick, moving the focus first applies text still being typed in the grid, so the switch
    // meets a pending record.
    w.form->CheckBox1->setFocus();
    QTest::keyClick(w.form->CheckBox1, Qt::Key_Space);
}

QStringList shownConceptos(const LedgerWindow& w)
{
    // Reading the grid's model row by row checks both which entries pass the filter and the order
    // they appear in.
    QStringList out;
    for (int row = 0; row < w.grid->model()->rowCount(); ++row) {
        out << w.cell(row, 1);
    }
    return out;
}

QString currentConcepto(const LedgerWindow& w)
{
    // This asks the table for its current record, which is separate from what the grid displays.
    return QString::fromStdString(w.form->Table1Concepto.AsString());
}

QStringList storedRows(const LedgerWindow& w)
{
    QStringList out;
    // The rows are read through the file's path, not through the form's table, so an edit that is
    // still pending does not appear here.
    for (const std::string& r : StoredRows(w.path)) {
        out << QString::fromStdString(r);
    }
    return out;
}

} // namespace

class TestFilter : public QObject {
    Q_OBJECT

private slots:
    void tickingBeforeAnyCloseUpFiltersNothing();
    void closingACalendarAppliesTheRange_data();
    void closingACalendarAppliesTheRange();
    void keyboardChangesWaitForTheNextCloseUp();
    void untickingShowsAllAndTickingRestoresTheRange();
    void aPendingEntryIsSavedBeforeTheRebuild_data();
    void aPendingEntryIsSavedBeforeTheRebuild();
    void anEntryThatCannotBeSavedShowsTheAlert();
    void boundsAreExactWhateverTheShortDateFormat_data();
    void boundsAreExactWhateverTheShortDateFormat();
    void aFailedSwitchShowsWhyAndTheBoxFollowsFiltering();
};

void TestFilter::tickingBeforeAnyCloseUpFiltersNothing()
{
    LedgerWindow w(kLedger);
    // Row 3 is "Fin de marzo". Moving there first makes the later check on "Febrero" meaningful:
    // ticking the box has to bring the first entry back as the current one.
    w.click(3, 1);
    toggleBox(w);
    QVERIFY(w.form->CheckBox1->isChecked());
    // Filtering is on, but no close-up has built a filter text yet, so every entry passes.
    QVERIFY(w.form->Table1.Filtered());
    QCOMPARE(shownConceptos(w), kAll);
    QCOMPARE(currentConcepto(w), QStringLiteral("Febrero"));
    QVERIFY(w.boxes.boxes.empty());
}

void TestFilter::closingACalendarAppliesTheRange_data()
{
    QTest::addColumn<QDate>("lower");
    QTest::addColumn<QDate>("upper");
    QTest::addColumn<bool>("tickFirst");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("March, both ends included")
        << QDate(1999, 3, 1) << QDate(1999, 3, 31) << true << kMarch;
    // With the box unticked, the close-ups must still store the range, because the later tick is
    // given no dates of its own.
    QTest::newRow("chosen unticked, then ticked")
        << QDate(1999, 3, 1) << QDate(1999, 3, 31) << false << kMarch;
    QTest::newRow("one day") << QDate(1999, 3, 15) << QDate(1999, 3, 15) << true
                             << QStringList { "Quince" };
    // No date is both on or after the 31st and on or before the 1st, so the result is an empty
    // grid, without an alert.
    QTest::newRow("lower after upper")
        << QDate(1999, 3, 31) << QDate(1999, 3, 1) << true << QStringList {};
    QTest::newRow("a century on") << QDate(2099, 1, 1) << QDate(2099, 12, 31) << true
                                  << QStringList { "Siglo siguiente" };
}

void TestFilter::closingACalendarAppliesTheRange()
{
    QFETCH(QDate, lower);
    QFETCH(QDate, upper);
    QFETCH(bool, tickFirst);
    QFETCH(QStringList, shown);
    LedgerWindow w(kLedger);
    if (tickFirst) {
        toggleBox(w);
    }
    // The upper bound first, so each close-up rebuilds from both pickers.
    pick(w.form->DateTimePicker2, upper);
    pick(w.form->DateTimePicker1, lower);
    if (!tickFirst) {
        QCOMPARE(shownConceptos(w), kAll);
        toggleBox(w);
    }
    QCOMPARE(shownConceptos(w), shown);
    // An empty result has no first entry to compare, and front() needs a list that is not empty.
    if (!shown.isEmpty()) {
        QCOMPARE(currentConcepto(w), shown.front());
    }
    QVERIFY(w.boxes.boxes.empty());
}

void TestFilter::keyboardChangesWaitForTheNextCloseUp()
{
    LedgerWindow w(kLedger);
    toggleBox(w);
    pick(w.form->DateTimePicker1, QDate(1999, 3, 1));
    pick(w.form->DateTimePicker2, QDate(1999, 3, 31));
    QCOMPARE(shownConceptos(w), kMarch);
    const std::string march = w.form->Table1.Filter();
    // Both bounds are inclusive and follow the day/month/year order of the table's date format.
    QCOMPARE(march, std::string("([Fecha] >= '01/03/1999') AND [Fecha] <= '31/03/1999'"));

    // Typed into the field: nothing is filtered anew.
    TDateTimePicker* upper = w.form->DateTimePicker2;
    upper->setFocus();
    // Up on the month section turns 31 March into April, and the editor clamps the day to 30.
    upper->setSelectedSection(QDateTimeEdit::MonthSection);
    QTest::keyClick(upper, Qt::Key_Up);
    QCOMPARE(upper->date(), QDate(1999, 4, 30));
    QCOMPARE(shownConceptos(w), kMarch);

    // A close-up without a pick keeps the dates and still rebuilds from both.
    closeWithoutPicking(w.form->DateTimePicker1);
    QCOMPARE(w.form->DateTimePicker1->date(), QDate(1999, 3, 1));
    QCOMPARE(
        shownConceptos(w), (QStringList { "Uno de marzo", "Quince", "Fin de marzo", "Abril" }));

    // Unchanged dates leave the same text, with the first entry current.
    w.click(2, 1);
    const std::string april = w.form->Table1.Filter();
    closeWithoutPicking(w.form->DateTimePicker2);
    QCOMPARE(w.form->Table1.Filter(), april);
    QCOMPARE(currentConcepto(w), QStringLiteral("Uno de marzo"));
    QVERIFY(w.boxes.boxes.empty());
}

void TestFilter::untickingShowsAllAndTickingRestoresTheRange()
{
    LedgerWindow w(kLedger);
    toggleBox(w);
    pick(w.form->DateTimePicker1, QDate(1999, 3, 1));
    pick(w.form->DateTimePicker2, QDate(1999, 3, 31));
    toggleBox(w);
    // Unticking turns filtering off but keeps the filter text, which is how the next tick restores
    // March without a new close-up.
    QVERIFY(!w.form->Table1.Filtered());
    QCOMPARE(shownConceptos(w), kAll);
    toggleBox(w);
    QCOMPARE(shownConceptos(w), kMarch);
    // Each shown entry keeps its own balance.
    QCOMPARE(w.cell(0, 4), QStringLiteral("-2,00 €"));
    QCOMPARE(w.cell(1, 4), QStringLiteral("40,00 €"));
    QCOMPARE(w.cell(2, 4), QStringLiteral("3,00 €"));
}

void TestFilter::aPendingEntryIsSavedBeforeTheRebuild_data()
{
    QTest::addColumn<bool>("filtering");
    // The save must happen in both cases; the rows differ only in whether the new range is visible
    // at once.
    QTest::newRow("filtering on") << true;
    QTest::newRow("filtering off") << false;
}

void TestFilter::aPendingEntryIsSavedBeforeTheRebuild()
{
    QFETCH(bool, filtering);
    LedgerWindow w(kLedger);
    if (filtering) {
        toggleBox(w);
    }
    // Typed, not yet applied: leaving the grid for the picker applies it.
    w.click(2, 2);
    w.type("9");
    pick(w.form->DateTimePicker2, QDate(1999, 3, 31));
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(storedRows(w).at(2), QStringLiteral("1999-03-15|Quince|9|40"));
    // Only the upper bound was picked. The lower picker keeps its starting date, which "Febrero"
    // still satisfies.
    const QStringList toMarch = { "Febrero", "Uno de marzo", "Quince", "Fin de marzo" };
    QCOMPARE(shownConceptos(w), filtering ? toMarch : kAll);
    QVERIFY(w.boxes.boxes.empty());
}

void TestFilter::anEntryThatCannotBeSavedShowsTheAlert()
{
    LedgerWindow w(kLedger);
    toggleBox(w);
    w.click(1, 1);
    // F2 opens the cell's editor and End puts the cursor after the existing text, so the typing is
    // appended instead of replacing it.
    w.key(Qt::Key_F2);
    w.key(Qt::Key_End);
    w.type(" bis");
    {
        SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
        // A second connection holding SQLite's exclusive lock makes the form's save fail during
        // the close-up. The rollback releases the lock and changes no data.
        other.exec("BEGIN EXCLUSIVE");
        pick(w.form->DateTimePicker2, QDate(1999, 3, 31));
        other.exec("ROLLBACK");
    }
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    const MessageBoxRequest& alert = w.boxes.boxes.front();
    QCOMPARE(int(alert.kind), int(MessageBoxKind::Alert));
    QCOMPARE(alert.text, QStringLiteral("Imposible aplicar filtro en ese rango."));
    QCOMPARE(alert.caption, QStringLiteral("\u00a1 Alerta !"));
    // Pending with what was typed; the filter as it was.
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(currentConcepto(w), QStringLiteral("Uno de marzo bis"));
    // The save comes before the filter is rebuilt, so when it fails the filter text is still the
    // empty one from the start.
    QCOMPARE(w.form->Table1.Filter(), std::string());
    QVERIFY(w.form->Table1.FilterOptions().Contains(TFilterOption::foCaseInsensitive));
    QCOMPARE(storedRows(w).at(1), QStringLiteral("1999-03-01|Uno de marzo|2|"));

    // The lock gone, the next close-up saves and filters.
    pick(w.form->DateTimePicker1, QDate(1999, 3, 1));
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    QCOMPARE(w.state(), DataSetState::Browse);
    QCOMPARE(storedRows(w).at(1), QStringLiteral("1999-03-01|Uno de marzo bis|2|"));
    QCOMPARE(shownConceptos(w), (QStringList { "Uno de marzo bis", "Quince", "Fin de marzo" }));
}

void TestFilter::boundsAreExactWhateverTheShortDateFormat_data()
{
    QTest::addColumn<QString>("shortDate");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QDate>("lower");
    QTest::addColumn<QDate>("upper");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    // Today is in the 2000s: a two-digit year would read 1999 as 2099.
    QTest::newRow("two-digit year")
        << "dd/mm/yy"
        << "/" << QDate(1999, 3, 15) << QDate(1999, 3, 15)
        << "([Fecha] >= '15/03/1999') AND [Fecha] <= '15/03/1999'" << QStringList { "Quince" };
    QTest::newRow("month name") << "d-mmm-yyyy"
                                << "-" << QDate(1999, 3, 1) << QDate(1999, 3, 31)
                                << "([Fecha] >= '1-03-1999') AND [Fecha] <= '31-03-1999'" << kMarch;
    // The expected names follow the order in which the test appends the two entries, not their
    // dates: 1899 comes before 1850.
    QTest::newRow("before 1900") << "m/d/yy"
                                 << "/" << QDate(1850, 1, 1) << QDate(1899, 12, 31)
                                 << "([Fecha] >= '1/1/1850') AND [Fecha] <= '12/31/1899'"
                                 << QStringList { "Fin de siglo", "Mil ochocientos" };
}

void TestFilter::boundsAreExactWhateverTheShortDateFormat()
{
    QFETCH(QString, shortDate);
    QFETCH(QString, separator);
    QFETCH(QDate, lower);
    QFETCH(QDate, upper);
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    std::vector<LedgerEntry> entries = kLedger;
    entries.push_back(Entry("1899-12-30", "Fin de siglo", 1.0, std::nullopt));
    entries.push_back(Entry("1850-01-01", "Mil ochocientos", 1.0, std::nullopt));
    LedgerWindow w(entries);
    // The settings are read, changed and written back so that the other fields keep their values.
    // This comes before the close-up, which is when the dates are turned into text.
    FormatSettings fs = w.form->Table1.GetFormatSettings();
    fs.ShortDateFormat = shortDate.toStdString();
    fs.DateSeparator = separator.toStdString();
    w.form->Table1.SetFormatSettings(fs);
    toggleBox(w);
    // Setting the lower date directly causes no close-up; the pick on the next line builds the
    // filter from both pickers.
    w.form->DateTimePicker1->SetDate(EncodeDate(lower.year(), lower.month(), lower.day()));
    pick(w.form->DateTimePicker2, upper);
    QCOMPARE(QString::fromStdString(w.form->Table1.Filter()), filter);
    QCOMPARE(shownConceptos(w), shown);
    QVERIFY(w.boxes.boxes.empty());
}

void TestFilter::aFailedSwitchShowsWhyAndTheBoxFollowsFiltering()
{
    LedgerWindow w(kLedger);
    // The range is chosen while the box is unticked, so the filter text is ready and the tick
    // below has only to save the pending entry and switch filtering on.
    pick(w.form->DateTimePicker1, QDate(1999, 3, 1));
    pick(w.form->DateTimePicker2, QDate(1999, 3, 31));
    w.click(1, 1);
    w.key(Qt::Key_F2);
    w.key(Qt::Key_End);
    w.type(" x");
    {
        SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        toggleBox(w);
        other.exec("ROLLBACK");
    }
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    // A failed switch gives an error box carrying the database's own message, unlike a failed
    // close-up, which gives the fixed alert text.
    QCOMPARE(int(w.boxes.boxes.front().kind), int(MessageBoxKind::Error));
    QVERIFY2(w.boxes.boxes.front().text.contains(QStringLiteral("locked")),
        qPrintable(w.boxes.boxes.front().text));
    QVERIFY(!w.form->Table1.Filtered());
    // The key press ticked the box, but the switch failed, so the box has to go back to match the
    // table. The edit stays pending and all rows stay visible.
    QVERIFY(!w.form->CheckBox1->isChecked());
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(shownConceptos(w).at(1), QStringLiteral("Uno de marzo x"));
    QCOMPARE(shownConceptos(w).size(), kAll.size());

    // With the lock released, the same tick saves the pending text and applies the range chosen at
    // the start.
    toggleBox(w);
    QVERIFY(w.form->CheckBox1->isChecked());
    QCOMPARE(shownConceptos(w), (QStringList { "Uno de marzo x", "Quince", "Fin de marzo" }));
}

QTEST_MAIN(TestFilter)
#include "tst_filter.moc"
