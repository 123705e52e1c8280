// What start-up shows before the message loop: the error box of a ledger
// that is not there (naming the command that makes it) or cannot be opened,
// and the first state the command line asks of the window.

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>
#include <QtTest>

#include "app/CommandLine.h"
#include "app/StartupWindow.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"
#include "platform/widgets/ErrorBox.h"

using namespace vandrel;

namespace {

// The box start-up shows when opening `named` (as given on the command
// line) fails.
MessageBoxRequest startupBox(const std::string& named)
{
    MessageBoxRequest shown;
    const MessageBoxHook previous = SetMessageBoxHook([&](const MessageBoxRequest& r) {
        shown = r;
        return true;
    });
    const CommandLine commandLine = ParseCommandLine({ named });
    try {
        LedgerTable ledger;
        ledger.Table1.TableName = commandLine.ledgerFile;
        ledger.Table1.TableInFile = kLedgerTableName;
        ledger.Table1.Open();
    } catch (...) {
        ShowStartupError(commandLine);
    }
    SetMessageBoxHook(previous);
    return shown;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void missingLedgerNamesTheCommandThatMakesIt();
    void otherFailuresAddNoCommand();
    void firstWindowState();
};

void TestStartup::missingLedgerNamesTheCommandThatMakesIt()
{
    QTemporaryDir dir;
    const std::string folder = dir.filePath(QStringLiteral("Mis cuentas")).toStdString();
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/vdr.db";
    const MessageBoxRequest box = startupBox(folder);
    QCOMPARE(int(box.kind), int(MessageBoxKind::Error));
    QCOMPARE(box.text.split(u'\n'),
        QStringList({ "The table file does not exist.", QString::fromStdString("File: " + file),
            QString::fromStdString("Make one with \"vandrel-table create '" + file + "'\"") }));
    // The command is what makes that ledger: run it, and the same start opens.
    CreateLedgerFile(file);
    QCOMPARE(startupBox(folder).text, QString());
}

void TestStartup::otherFailuresAddNoCommand()
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("cuentas.db")).toStdString();
    std::ofstream(file) << "no ledger here, only text that is long enough to be a header.....";
    const MessageBoxRequest box = startupBox(file);
    QVERIFY(!box.text.isEmpty());
    QVERIFY2(!box.text.contains(QStringLiteral("vandrel-table")), qPrintable(box.text));
}

void TestStartup::firstWindowState()
{
    const struct {
        ShowState state {};
        Qt::WindowStates expected;
        bool activates = false;
    } cases[] = {
        { ShowState::Normal, Qt::WindowNoState, true },
        { ShowState::Maximized, Qt::WindowMaximized, true },
        { ShowState::Minimized, Qt::WindowMinimized, false },
    };
    for (const auto& c : cases) {
        QWidget window;
        ApplyShowState(window, c.state);
        QCOMPARE(window.windowState(), c.expected);
        QCOMPARE(window.testAttribute(Qt::WA_ShowWithoutActivating), !c.activates);
    }
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
