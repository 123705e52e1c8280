// The main window whose ledger another program replaces by rename: the
// grid shows the new file and the window says so once.

#include <filesystem>

#include <QtTest>

#include "GuiLedger.h"

using namespace vandrel;
using namespace vandrel::testing;

// Swaps the ledger file under an open main window and waits for the message box and the new rows,
// then asks the table once more to prove the message isn't repeated.
class TestReplacedLedger : public QObject {
    Q_OBJECT

private slots:
    void theWindowFollowsTheNewFileAndSaysSoOnce();
};

void TestReplacedLedger::theWindowFollowsTheNewFileAndSaysSoOnce()
{
    LedgerWindow w(kThree);
    QCOMPARE(w.cell(1, 1), QStringLiteral("Dos"));
    const std::string fresh = std::filesystem::path(w.path).parent_path() / "nuevo.db";
    CreateLedgerFile(fresh,
        { Entry("2024-01-10", "Uno", std::nullopt, 50.0),
            Entry("2024-01-11", "Dos nuevo", 20.0, std::nullopt) });
    // Built under another name in the same folder, the new ledger is complete before the rename
    // puts it in place in one step.
    std::filesystem::rename(fresh, w.path);
    // Nothing here tells the window, so it must notice the swap while this wait runs the event
    // loop.
    QTRY_COMPARE(w.boxes.boxes.size(), std::size_t(1));
    QVERIFY2(w.boxes.boxes[0].text.contains(QStringLiteral("sustituido")),
        qPrintable(w.boxes.boxes[0].text));
    QTRY_COMPARE(w.cell(1, 1), QStringLiteral("Dos nuevo"));
    QCOMPARE(w.form->Table1.RowCount(), 2);
    // The swap is already followed, so a further check returns false and the box count stays at 1.
    QVERIFY(!w.form->Table1.FollowReplacedFile());
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
}

QTEST_MAIN(TestReplacedLedger)
#include "tst_replaced_ledger.moc"
