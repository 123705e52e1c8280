// Long work on the main window, a few rows a step: a sort by a title
// click, a find by F3 and a switch of the date filter each let the keys
// move the current entry while they run, and Escape stops each, leaving
// the order, the entry and the filter as they were. After a while the
// pointer is busy and the grid's line (or the find bar's) says what runs.

#include <QHeaderView>
#include <QLineEdit>
#include <QtTest>

#include "GuiLedger.h"
#include "platform/db/TTable.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDateTimePicker.h"
#include "platform/widgets/TFindBar.h"
#include "ui/LedgerFind.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

enum Column { Fecha, Concepto };

const char* const kRange = "([Fecha] >= '01/02/24') AND [Fecha] <= '31/03/24'";

std::vector<LedgerEntry> entries(int count)
{
    const char* const conceptos[] = { "Luz", "agua", "Nómina", "Banco", "café" };
    const char* const fechas[] = { "2024-03-01", "2024-01-15", "2024-02-01", "2024-04-20" };
    std::vector<LedgerEntry> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(Entry(fechas[i % 4], conceptos[i % 5], (i % 7) * 1.5, std::nullopt));
    }
    return out;
}

void clickTitle(LedgerWindow& w, int logical)
{
    QHeaderView* h = w.grid->horizontalHeader();
    const QPoint centre(
        h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, centre);
}

QStringList conceptos(const LedgerWindow& w)
{
    QStringList out;
    for (int row = 0; row < w.grid->model()->rowCount(); ++row) {
        out << w.cell(row, Concepto);
    }
    return out;
}

std::int64_t currentId(LedgerWindow& w)
{
    return w.form->Table1.FieldByName("ID")->AsInteger();
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A ledger long enough that a step of one row keeps the work going for
// well over the busy delay.
void lengthen(LedgerWindow& w)
{
    w.form->Table1.Close();
    ExecSql(w.path,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)"
        " INSERT INTO vdr (Fecha, Concepto, Debe) SELECT"
        " '2024-0' || (i % 5 + 1) || '-01', 'Asiento', i % 9 FROM n");
    w.form->Table1.Open();
    w.form->Table1.SetWorkPace({ 1, 0 });
}

} // namespace

class TestSteppedWork : public QObject {
    Q_OBJECT

private slots:
    void keysGoOnDuringASortAndEscapeStopsIt();
    void keysGoOnDuringAFindAndEscapeStopsIt();
    void keysGoOnDuringAFilterSwitchAndEscapeStopsIt();
    void aLongFilterSwitchSaysSoAndShowsTheBusyPointer();
    void aLongFindSaysSoInTheBar();
};

void TestSteppedWork::keysGoOnDuringASortAndEscapeStopsIt()
{
    LedgerWindow w(entries(40));
    TTable& t = w.form->Table1;
    t.SetWorkPace({ 8, 0 });
    const QStringList before = conceptos(w);
    w.click(2, Concepto);
    clickTitle(w, Concepto);
    QVERIFY(t.Working());
    // Down, handled at once among the rows as they were.
    w.key(Qt::Key_Down);
    QCOMPARE(t.RecNo(), 4);
    QVERIFY(t.Working());
    QCOMPARE(conceptos(w), before);
    const std::int64_t movedTo = currentId(w);
    QTRY_VERIFY(!t.Working());
    QCOMPARE(t.SortField(), t.FieldByName("Concepto"));
    QCOMPARE(w.cell(0, Concepto), text("agua"));
    QCOMPARE(currentId(w), movedTo);
    QVERIFY(w.grid->horizontalHeader()->isSortIndicatorShown());

    // Falling, stopped: the rows stay rising, the entry where it is.
    const QStringList rising = conceptos(w);
    const int recNo = t.RecNo();
    clickTitle(w, Concepto);
    QVERIFY(t.Working());
    w.key(Qt::Key_Escape);
    QVERIFY(!t.Working());
    QVERIFY(!t.SortDescending());
    QCOMPARE(conceptos(w), rising);
    QCOMPARE(t.RecNo(), recNo);
    QCOMPARE(currentId(w), movedTo);
    QCOMPARE(w.grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

    // Two clicks before the first is whole: falling, as two clicks ask.
    clickTitle(w, Fecha);
    QVERIFY(t.Working());
    clickTitle(w, Fecha);
    QTRY_VERIFY(!t.Working());
    QCOMPARE(t.SortField(), t.FieldByName("Fecha"));
    QVERIFY(t.SortDescending());
    QCOMPARE(w.cell(0, Fecha), text("20/04/24"));
    QVERIFY(w.boxes.boxes.empty());
}

void TestSteppedWork::keysGoOnDuringAFindAndEscapeStopsIt()
{
    LedgerWindow w(entries(40));
    TTable& t = w.form->Table1;
    t.SetWorkPace({ 2, 0 });
    TFindBar* bar = w.form->Find1->Bar();
    w.key(Qt::Key_F, Qt::ControlModifier);
    w.type(text("nomina"));
    w.grid->setFocus();
    w.key(Qt::Key_F3);
    QVERIFY(t.Working());
    w.key(Qt::Key_Down);
    QCOMPARE(t.RecNo(), 2);
    // Found from where it began: the first Nómina after the first row.
    QTRY_VERIFY(!t.Working());
    QCOMPARE(t.RecNo(), 3);
    QCOMPARE(bar->Message(), QString());

    // Stopped: the entry stays current, the bar open and quiet.
    w.key(Qt::Key_F3);
    QVERIFY(t.Working());
    w.key(Qt::Key_Escape);
    QVERIFY(!t.Working());
    QCOMPARE(t.RecNo(), 3);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->Message(), QString());
    QVERIFY(w.boxes.boxes.empty());
}

void TestSteppedWork::keysGoOnDuringAFilterSwitchAndEscapeStopsIt()
{
    LedgerWindow w(entries(40));
    TTable& t = w.form->Table1;
    t.SetWorkPace({ 2, 0 });
    t.SetFilter(kRange);
    const QStringList all = conceptos(w);
    w.form->CheckBox1->setFocus();
    QTest::keyClick(w.form->CheckBox1, Qt::Key_Space);
    QVERIFY(t.Working());
    QVERIFY(!t.Filtered());
    w.grid->setFocus();
    w.key(Qt::Key_Down);
    QCOMPARE(t.RecNo(), 2);
    QCOMPARE(conceptos(w), all);
    QTRY_VERIFY(!t.Working());
    QVERIFY(t.Filtered());
    QVERIFY(w.form->CheckBox1->isChecked());
    QCOMPARE(t.RecordCount(), 20);

    // Off again in an order of its own, stopped: the range stays in
    // force, and the box says so.
    clickTitle(w, Fecha);
    QTRY_VERIFY(!t.Working());
    w.form->CheckBox1->setFocus();
    QTest::keyClick(w.form->CheckBox1, Qt::Key_Space);
    QVERIFY(t.Working());
    w.key(Qt::Key_Escape);
    QVERIFY(!t.Working());
    QVERIFY(t.Filtered());
    QTRY_VERIFY(w.form->CheckBox1->isChecked());
    QCOMPARE(t.Filter(), std::string(kRange));
    QCOMPARE(t.RecordCount(), 20);

    // A new range from the calendars, stopped: the calendars show the
    // days of the range in force again.
    TDateTimePicker* from = w.form->DateTimePicker1;
    TDateTimePicker* to = w.form->DateTimePicker2;
    const TDateTime first = from->Date();
    const TDateTime last = to->Date();
    auto pickMarch = [&] {
        to->SetDate(EncodeDate(2024, 3, 31));
        from->SetDate(EncodeDate(2024, 3, 1));
        w.form->DateTimePicker1CloseUp(from);
    };
    pickMarch();
    QVERIFY(t.Working());
    w.key(Qt::Key_Escape);
    QVERIFY(!t.Working());
    QCOMPARE(t.Filter(), std::string(kRange));
    QTRY_COMPARE(from->Date(), first);
    QCOMPARE(to->Date(), last);
    QCOMPARE(t.RecordCount(), 20);

    // Let run, the range is the calendars' and stays theirs.
    pickMarch();
    QTRY_VERIFY(!t.Working());
    QCOMPARE(from->Date(), EncodeDate(2024, 3, 1));
    QCOMPARE(to->Date(), EncodeDate(2024, 3, 31));
    QCOMPARE(t.RecordCount(), 10);
    QVERIFY(w.boxes.boxes.empty());
}

void TestSteppedWork::aLongFilterSwitchSaysSoAndShowsTheBusyPointer()
{
    LedgerWindow w(entries(4));
    lengthen(w);
    TTable& t = w.form->Table1;
    t.SetFilter(kRange);
    QVERIFY(w.grid->BusyLine()->isHidden());
    w.form->CheckBox1->setFocus();
    QTest::keyClick(w.form->CheckBox1, Qt::Key_Space);
    QVERIFY(t.Working());
    QTRY_VERIFY(w.grid->BusyLine()->isVisible());
    QCOMPARE(w.grid->BusyLine()->text(), text("Filtrando… (Esc para detener)"));
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QVERIFY(t.Working());
    w.key(Qt::Key_Escape);
    QVERIFY(!t.Working());
    QVERIFY(w.grid->BusyLine()->isHidden());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!t.Filtered());
    QTRY_VERIFY(!w.form->CheckBox1->isChecked());
}

void TestSteppedWork::aLongFindSaysSoInTheBar()
{
    LedgerWindow w(entries(4));
    lengthen(w);
    TTable& t = w.form->Table1;
    TFindBar* bar = w.form->Find1->Bar();
    w.key(Qt::Key_F, Qt::ControlModifier);
    w.type(text("nada de esto"));
    w.key(Qt::Key_Return);
    QVERIFY(t.Working());
    QTRY_COMPARE(bar->Message(), text("Buscando… (Esc para detener)"));
    QVERIFY(QApplication::overrideCursor());
    // The grid's own line leaves the saying to the bar.
    QVERIFY(w.grid->BusyLine()->isHidden());
    QVERIFY(t.Working());
    w.key(Qt::Key_Escape);
    QVERIFY(!t.Working());
    QCOMPARE(bar->Message(), QString());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(t.RecNo(), 1);
}

QTEST_MAIN(TestSteppedWork)
#include "tst_stepped_work.moc"
