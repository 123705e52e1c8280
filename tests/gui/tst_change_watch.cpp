// The grid following another program's changes through the data set's
// watcher: a table dropped under it is shown once, not every half second;
// a lock is waited out without a word.

#include <QtTest>

#include "GuiLedger.h"
#include "platform/db/TTable.h"

using namespace vandrel;
using namespace vandrel::testing;

class TestChangeWatch : public QObject {
    Q_OBJECT

private slots:
    void aDroppedTableIsShownOnceUntilTheUserActs();
    void aLockIsWaitedOutQuietly();
};

void TestChangeWatch::aDroppedTableIsShownOnceUntilTheUserActs()
{
    LedgerWindow w(kThree);
    {
        SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
        other.exec("DROP TABLE vdr");
    }
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes.boxes.size(), std::size_t(1), 2000);
    QVERIFY2(w.boxes.boxes.front().text.contains(QStringLiteral("no such table")),
        qPrintable(w.boxes.boxes.front().text));
    for (int look = 0; look < 5; ++look) {
        w.grid->FollowLiveChanges();
        w.grid->viewport()->repaint();
    }
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    QVERIFY(w.form->Table1.Watcher().Stopped());

    // The user's next action: the watcher looks again.
    w.key(Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(!w.form->Table1.Watcher().Stopped() || w.boxes.boxes.size() > 1);
}

void TestChangeWatch::aLockIsWaitedOutQuietly()
{
    LedgerWindow w(kThree);
    SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
    other.exec("INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-01', 'Nueva')");
    other.exec("BEGIN EXCLUSIVE");
    for (int look = 0; look < 3; ++look) {
        w.grid->FollowLiveChanges();
    }
    QCOMPARE(w.form->Table1.RecordCount(), 3);
    QVERIFY(!w.form->Table1.Watcher().Stopped());
    other.exec("COMMIT");
    QTRY_COMPARE_WITH_TIMEOUT(w.form->Table1.RecordCount(), 4, 2000);
    QCOMPARE(w.cell(3, 1), QStringLiteral("Nueva"));
    QVERIFY(w.boxes.boxes.empty());
}

QTEST_MAIN(TestChangeWatch)
#include "tst_change_watch.moc"
