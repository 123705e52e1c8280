// Sorting from the grid's titles: a click sorts rising, a second falling, a
// third back to the table's order, the title showing which; a drag still
// moves the column; a saved entry takes its sorted place; the grid's keys
// walk the rows as shown; Ctrl+Shift+O sorts by the current column, and the
// titles tell a screen reader the order.

#include <QHeaderView>
#include <QtTest>

#include "GuiLedger.h"
#include "platform/db/TTable.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

const std::vector<LedgerEntry> kEntries = {
    Entry("2024-03-01", "Luz", 50.0, std::nullopt),
    Entry("2024-01-15", "Nómina", std::nullopt, 1500.0),
    Entry("2024-02-01", "agua", 20.0, std::nullopt),
    Entry("2024-01-15", "Banco", 3.0, 1.0),
};

enum Column { Fecha, Concepto, Debe, Haber, Saldo };

QStringList column(const LedgerWindow& w, int c)
{
    QStringList out;
    for (int row = 0; row < w.grid->model()->rowCount(); ++row) {
        out << w.cell(row, c);
    }
    return out;
}

QPoint titleCentre(LedgerWindow& w, int logical)
{
    QHeaderView* h = w.grid->horizontalHeader();
    return QPoint(
        h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2, h->height() / 2);
}

// A sort goes on between events; what a test reads next is its result.
void settled(LedgerWindow& w)
{
    QTRY_VERIFY(!w.form->Table1.Working());
}

void clickTitle(LedgerWindow& w, int logical)
{
    QTest::mouseClick(
        w.grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, titleCentre(w, logical));
    settled(w);
}

void sortKey(LedgerWindow& w)
{
    w.key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    settled(w);
}

} // namespace

class TestSort : public QObject {
    Q_OBJECT

private slots:
    void titleClicksSortRisingFallingThenNot();
    void saldoSortsByItsValue();
    void draggingATitleStillMovesTheColumn();
    void aSavedEntryTakesItsPlace();
    void keysWalkTheRowsAsShown();
    void ctrlShiftOCyclesTheCurrentColumnsSort();
};

void TestSort::titleClicksSortRisingFallingThenNot()
{
    LedgerWindow w(kEntries);
    QHeaderView* header = w.grid->horizontalHeader();
    QVERIFY(!header->isSortIndicatorShown());
    clickTitle(w, Concepto);
    QCOMPARE(column(w, Concepto), (QStringList { "agua", "Banco", "Luz", "Nómina" }));
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), int(Concepto));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickTitle(w, Concepto);
    QCOMPARE(column(w, Concepto), (QStringList { "Nómina", "Luz", "Banco", "agua" }));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickTitle(w, Concepto);
    QCOMPARE(column(w, Concepto), (QStringList { "Luz", "Nómina", "agua", "Banco" }));
    QVERIFY(!header->isSortIndicatorShown());
    // Another title starts rising again; ties keep the table's order.
    clickTitle(w, Concepto);
    clickTitle(w, Fecha);
    QCOMPARE(column(w, Concepto), (QStringList { "Nómina", "Banco", "agua", "Luz" }));
    QCOMPARE(header->sortIndicatorSection(), int(Fecha));
    clickTitle(w, Fecha);
    QCOMPARE(column(w, Concepto), (QStringList { "Luz", "agua", "Nómina", "Banco" }));
    QVERIFY(w.boxes.boxes.empty());
}

void TestSort::saldoSortsByItsValue()
{
    LedgerWindow w(kEntries);
    clickTitle(w, Saldo);
    QCOMPARE(column(w, Saldo), (QStringList { "-50,00 €", "-20,00 €", "-2,00 €", "1.500,00 €" }));
}

void TestSort::draggingATitleStillMovesTheColumn()
{
    LedgerWindow w(kEntries);
    QHeaderView* header = w.grid->horizontalHeader();
    QWidget* titles = header->viewport();
    const QPoint from = titleCentre(w, Concepto);
    const QPoint to = titleCentre(w, Haber);
    QTest::mousePress(titles, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        QMouseEvent move(QEvent::MouseMove, from + (to - from) * step / 10,
            titles->mapToGlobal(from + (to - from) * step / 10), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(titles, &move);
    }
    QTest::mouseRelease(titles, Qt::LeftButton, {}, to);
    QVERIFY(header->visualIndex(Concepto) != int(Concepto));
    QCOMPARE(w.form->Table1.SortField(), nullptr);
    QVERIFY(!header->isSortIndicatorShown());
    QCOMPARE(column(w, Concepto), (QStringList { "Luz", "Nómina", "agua", "Banco" }));
}

void TestSort::aSavedEntryTakesItsPlace()
{
    LedgerWindow w(kEntries);
    clickTitle(w, Fecha);
    QCOMPARE(column(w, Concepto), (QStringList { "Nómina", "Banco", "agua", "Luz" }));
    // "Luz", last, dated before every other: saved by a click on "Nómina",
    // it goes first, and the entry clicked is current where it now stands.
    w.click(3, Fecha);
    w.type("01/01/24");
    w.click(0, Concepto);
    QCOMPARE(column(w, Concepto), (QStringList { "Luz", "Nómina", "Banco", "agua" }));
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("Nómina"));
    QCOMPARE(w.grid->currentIndex().row(), 1);
    // A new entry, inserted above "Nómina", takes its place as well.
    w.key(Qt::Key_Insert);
    w.key(Qt::Key_Home);
    w.type("10/02/24");
    w.key(Qt::Key_Tab);
    w.type("Gas");
    w.key(Qt::Key_Up);
    QCOMPARE(column(w, Concepto), (QStringList { "Luz", "Nómina", "Banco", "agua", "Gas" }));
    // Up went to the entry that stood above the new one.
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("Luz"));
    QCOMPARE(StoredRows(w.path).size(), std::size_t(5));
}

void TestSort::keysWalkTheRowsAsShown()
{
    LedgerWindow w(kEntries);
    clickTitle(w, Concepto);
    w.grid->setFocus();
    w.key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("agua"));
    w.key(Qt::Key_Down);
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("Banco"));
    w.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("Nómina"));
    w.key(Qt::Key_Up);
    QCOMPARE(w.form->Table1Concepto.AsString(), std::string("Luz"));
    QCOMPARE(w.grid->currentIndex().row(), 2);
}

void TestSort::ctrlShiftOCyclesTheCurrentColumnsSort()
{
    LedgerWindow w(kEntries);
    QAbstractItemModel* model = w.grid->model();
    auto order = [&](int c) {
        return model->headerData(c, Qt::Horizontal, Qt::AccessibleDescriptionRole).toString();
    };
    QCOMPARE(order(Concepto), QString());
    w.click(0, Concepto);
    sortKey(w);
    QCOMPARE(column(w, Concepto), (QStringList { "agua", "Banco", "Luz", "Nómina" }));
    QCOMPARE(order(Concepto), QStringLiteral("orden ascendente"));
    QCOMPARE(order(Fecha), QString());
    sortKey(w);
    QCOMPARE(column(w, Concepto), (QStringList { "Nómina", "Luz", "Banco", "agua" }));
    QCOMPARE(order(Concepto), QStringLiteral("orden descendente"));
    sortKey(w);
    QCOMPARE(column(w, Concepto), (QStringList { "Luz", "Nómina", "agua", "Banco" }));
    QCOMPARE(order(Concepto), QString());

    // From the cell editor of another column: the typed text is part of the
    // entry that then takes its sorted place.
    w.click(0, Fecha);
    w.key(Qt::Key_F2);
    w.type("01/01/24");
    sortKey(w);
    QCOMPARE(column(w, Concepto), (QStringList { "Luz", "Nómina", "Banco", "agua" }));
    QCOMPARE(order(Fecha), QStringLiteral("orden ascendente"));
    QVERIFY(w.boxes.boxes.empty());
}

QTEST_MAIN(TestSort)
#include "tst_sort.moc"
