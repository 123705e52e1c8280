// The session's end on the main window: a pending entry is saved, and one
// whose save fails is written whole to a recovery file beside the ledger,
// which the next start names once.

#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <QtTest>

#include "GuiLedger.h"
#include "ledger/LedgerRecovery.h"
#include "platform/db/TTable.h"
#include "ui/SessionRecovery.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Each test opens a LedgerWindow on a ledger of its own, leaves an entry pending through simulated
// clicks and keys, and ends the session. SessionEnding saves the entry and returns an empty
// string, or writes the recovery file and returns its path. The tests then compare that path, the
// files beside the ledger, the stored rows and the recorded message boxes. RecoverNow, on the
// object SessionEnd hands out, writes the record without the form's help, here from a second
// thread. The enumerators are the grid's column positions, as click takes them.
enum Column { Fecha, Concepto, Debe, Haber, Saldo };

// Binary mode keeps line ends as they were written, so the callers compare exact bytes. A file
// that cannot be opened reads as an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// The recovery files beside the ledger.
std::vector<std::string> recoveryFiles(const std::string& ledger)
{
    // The directory is walked in no fixed order, so comparing the result with a list works only
    // while at most one file is expected.
    std::vector<std::string> found;
    // regex_match needs the whole name to fit: vdr.db.recovered-2024-01-10-093000.csv does, while
    // vdr.db itself does not.
    const std::regex name(R"(vdr\.db\.recovered-\d{4}-\d{2}-\d{2}-\d{6}\.csv)");
    for (const auto& e :
        std::filesystem::directory_iterator(std::filesystem::path(ledger).parent_path())) {
        if (std::regex_match(e.path().filename().string(), name)) {
            found.push_back(e.path().string());
        }
    }
    return found;
}

} // namespace

class TestSessionEnd : public QObject {
    Q_OBJECT

private slots:
    void failedSaveIsWrittenWholeToARecoveryFile();
    void savedEntryNeedsNoRecoveryFile();
    void nextStartNamesTheFileOnce();
    void anotherThreadWritesTheTextTypedSoFar();
    void theCommandShownRunsNothingOfTheName();
    void aWatchdogDuringTheSaveNeverWritesTheSavedEntry();
    void aWatchdogBeforeTheCommitKeepsTheSaveFromWriting();
    void aFolderThatRefusesTheFileSendsItToTheStateFolder();
};

void TestSessionEnd::failedSaveIsWrittenWholeToARecoveryFile()
{
    const std::string header = "ID,Fecha,Concepto,Debe,Haber,Motivo,Texto sin aplicar\n";
    struct Case {
        const char* name;
        std::function<void(LedgerWindow&)> type; ///< what the user leaves pending
        const char* meanwhile; ///< SQL of another program before the end, or ""
        bool holdLock; ///< another program holds the write lock at the end
        std::string row; ///< the recovery line, with @ for the ledger's path
    };
    // Text already applied to its field stands in that field's column; text that could not be
    // applied goes to the last column behind its field's name. In the first case Tab applied
    // "Cambiada", while the date stays 2024-01-10 and 31/2/99 is kept at the end.
    const Case cases[] = {
        { "invalid typed date",
            [](LedgerWindow& w) {
                w.click(0, Concepto);
                w.type("Cambiada");
                w.key(Qt::Key_Tab);
                w.click(0, Fecha);
                w.type("31/2/99");
            },
            "", false, "1,2024-01-10,Cambiada,,50,'31/2/99' is not a valid date,Fecha: 31/2/99\n" },
        { "invalid amount in a new entry",
            [](LedgerWindow& w) {
                // Down from the third and last entry opens a new one, which has no ID yet, so its
                // recovery line starts with a comma.
                w.click(2, Concepto);
                w.key(Qt::Key_Down);
                w.type("Nueva");
                w.key(Qt::Key_Tab);
                w.type("1,2,3");
            },
            "", false,
            ",2026-12-22,Nueva,,,\"'1,2,3' is not a valid floating point value for field "
            "'Debe'\",\"Debe: 1,2,3\"\n" },
        { "entry changed by another program",
            [](LedgerWindow& w) {
                // The text is still in the cell editor at the end, yet 99 is expected under Debe:
                // it is applied before the save is tried and refused.
                w.click(1, Debe);
                w.type("99");
            },
            "UPDATE vdr SET Concepto = 'De otro' WHERE ID = 2", false,
            "2,2024-01-11,Dos,99,,The entry was changed by another program. File: @,\n" },
        { "ledger locked past the wait",
            [](LedgerWindow& w) {
                w.click(2, Haber);
                w.type("7");
                w.key(Qt::Key_Return);
            },
            "", true, "3,2024-01-12,Tres,12.5,7,The table is locked by another program. File: @" },
    };
    for (const auto& c : cases) {
        LedgerWindow w(kThree);
        c.type(w);
        if (*c.meanwhile) {
            SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
            other.exec(c.meanwhile);
        }
        // Read after the other program's change, so the comparison at the end also shows that its
        // row was not overwritten.
        const auto before = StoredRows(w.path);
        std::string written;
        {
            // The optional keeps the connection open beyond the if. It closes with this block,
            // which rolls the transaction back and frees the lock before StoredRows reads again.
            std::optional<SQLite::Database> other;
            if (c.holdLock) {
                other.emplace(w.path, SQLite::OPEN_READWRITE);
                other->exec("BEGIN EXCLUSIVE");
            }
            written = w.form->SessionEnding();
        }
        QVERIFY2(!written.empty(), c.name);
        QCOMPARE(recoveryFiles(w.path), std::vector<std::string> { written });
        std::string row = c.row;
        if (const auto at = row.find('@'); at != std::string::npos) {
            row.replace(at, 1, w.path);
        }
        const std::string text = fileText(written);
        // The engine may add its own line to a lock's text.
        if (c.holdLock) {
            // Only the start is compared, which is why this case's row has no line end.
            QVERIFY2(text.starts_with(header + row), text.c_str());
        } else {
            QVERIFY2(text == header + row, (c.name + std::string(": ") + text).c_str());
        }
        QCOMPARE(StoredRows(w.path), before);
        // No box: nobody is left to read one.
        QVERIFY2(w.boxes.boxes.empty(), c.name);
    }
}

void TestSessionEnd::savedEntryNeedsNoRecoveryFile()
{
    LedgerWindow w(kThree);
    QCOMPARE(w.form->SessionEnding(), std::string());
    w.click(0, Concepto);
    w.type("Guardada");
    QCOMPARE(w.form->SessionEnding(), std::string());
    QCOMPARE(StoredRows(w.path).front(), std::string("2024-01-10|Guardada||50"));
    QVERIFY(recoveryFiles(w.path).empty());
    // After a good save no record may remain, or this call would write out an entry the ledger
    // already holds.
    QCOMPARE(w.form->SessionEnd()->RecoverNow(), std::string());
    QVERIFY(recoveryFiles(w.path).empty());
}

void TestSessionEnd::nextStartNamesTheFileOnce()
{
    LedgerWindow w(kThree);
    w.click(0, Fecha);
    w.type("99/99/99");
    const std::string written = w.form->SessionEnding();
    QVERIFY(!written.empty());
    QVERIFY(w.boxes.boxes.empty());

    auto start = [&] {
        BoxRecorder boxes;
        TMainForm again(w.path);
        again.show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&again);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return boxes.boxes;
    };
    const auto first = start();
    QCOMPARE(first.size(), std::size_t(1));
    QCOMPARE(first[0].kind, MessageBoxKind::Alert);
    const QString file = QString::fromStdString(written);
    QVERIFY2(first[0].text.contains(file), qPrintable(first[0].text));
    const QString name = QString::fromStdString(std::filesystem::path(written).filename().string());
    QVERIFY2(
        first[0].text.contains(
            QStringLiteral("vandrel-table import-csv '%1' -o '%2.db'").arg(name, name.chopped(4))),
        qPrintable(first[0].text));
    QVERIFY(start().empty());
    // The file is the user's: named, never removed.
    QVERIFY(std::filesystem::exists(written));

    // A later recovery is named in its turn.
    w.form->Table1.Cancel();
    w.click(1, Fecha);
    w.type("88/88/88");
    const std::string second = w.form->SessionEnding();
    QVERIFY(!second.empty() && second != written);
    const auto third = start();
    QCOMPARE(third.size(), std::size_t(1));
    QVERIFY(third[0].text.contains(QString::fromStdString(second)));
    QVERIFY(!third[0].text.contains(file));
}

// The watchdog's path: the main thread never gets to save, so the record
// is the one kept at the last change, the cell's text included however
// little of it was typed.
void TestSessionEnd::anotherThreadWritesTheTextTypedSoFar()
{
    // The old amount, 20, stays under Haber because the typing was never applied. One and two
    // characters show that the record follows each key.
    const struct {
        const char* typed;
        std::string row;
    } cases[] = {
        { "7",
            "3,2024-01-12,Tres,12.5,20," + std::string(kSessionEndedBeforeSave) + ",Haber: 7\n" },
        { "75",
            "3,2024-01-12,Tres,12.5,20," + std::string(kSessionEndedBeforeSave) + ",Haber: 75\n" },
    };
    for (const auto& c : cases) {
        LedgerWindow w(kThree);
        w.click(2, Haber);
        w.type(QString::fromLatin1(c.typed));
        const std::shared_ptr<SessionRecovery> session = w.form->SessionEnd();
        std::string written;
        // The thread touches only the session object, fetched beforehand on the main thread.
        // Joining it orders its write to `written` before the reads below.
        std::thread([&] { written = session->RecoverNow(); }).join();
        QVERIFY2(!written.empty(), c.typed);
        const std::string text = fileText(written);
        QVERIFY2(text.ends_with(c.row), text.c_str());
    }
}

// The line the box gives to paste, pasted into a shell where vandrel-table
// only says what it was given: the words come back as the names, and
// nothing of a name is run.
void TestSessionEnd::theCommandShownRunsNothingOfTheName()
{
    TemporaryFolder dir;
    const std::string names[] = {
        "x'$(touch PWNED)'`id`.db",
        "-reverse.db",
        "dos\nlíneas \"$HOME\".db",
    };
    std::filesystem::create_directory(dir.file("bin"));
    {
        std::ofstream tool(dir.file("bin") + "/vandrel-table");
        tool << "#!/bin/sh\nprintf '%s|' \"$@\"\n";
    }
    std::filesystem::permissions(
        dir.file("bin") + "/vandrel-table", std::filesystem::perms::owner_all);
    for (const std::string& name : names) {
        const std::string ledger = dir.file(name);
        CreateLedgerFile(ledger, kThree);
        RecoveredEntry entry;
        entry.reason = kSessionEndedBeforeSave;
        const std::string written = WriteRecoveryFile(ledger, entry, 1700000000);
        BoxRecorder boxes;
        TMainForm form(ledger);
        form.show();
        QTRY_COMPARE(boxes.boxes.size(), std::size_t(1));
        const QString text = boxes.boxes[0].text;
        const qsizetype at = text.lastIndexOf(QStringLiteral("vandrel-table import-csv "));
        QVERIFY2(at >= 0, qPrintable(text));
        const std::string line = text.mid(at).toStdString();
        const std::string script
            = "cd '" + dir.path().string() + "' && PATH='" + dir.file("bin") + "':$PATH && " + line;
        const std::string command
            = "/bin/sh -c '" + std::regex_replace(script, std::regex("'"), "'\\''") + "'";
        FILE* shell = ::popen(command.c_str(), "r");
        QVERIFY(shell);
        std::string out;
        char buffer[256];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, shell)) > 0) {
            out.append(buffer, n);
        }
        QCOMPARE(::pclose(shell), 0);
        const std::string file = std::filesystem::path(written).filename().string();
        const std::string prefix = name.starts_with('-') ? "./" : "";
        QCOMPARE(out,
            "import-csv|" + prefix + file + "|-o|" + prefix + file.substr(0, file.size() - 4)
                + ".db|");
        QVERIFY(!std::filesystem::exists(dir.file("PWNED")));
    }
}

// The watchdog comes while the save is between its commit and the mark
// that it is done: it waits for the outcome instead of writing the entry,
// which would come back twice from its recovery file.
void TestSessionEnd::aWatchdogDuringTheSaveNeverWritesTheSavedEntry()
{
    LedgerWindow w(kThree);
    w.click(0, Concepto);
    w.type("Guardada");
    const std::shared_ptr<SessionRecovery> session = w.form->SessionEnd();
    std::future<std::string> watchdog;
    bool watchdogDoneInDelay = false;
    const auto mark = w.form->Table1.OnSaved;
    QVERIFY(mark);
    w.form->Table1.OnSaved = [&](TTable& table) {
        watchdog = std::async(std::launch::async, [&] { return session->RecoverNow(); });
        // The delay: long enough for a watchdog that does not wait to be done.
        watchdogDoneInDelay
            = watchdog.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
        mark(table);
    };
    QCOMPARE(w.form->SessionEnding(), std::string());
    QVERIFY(watchdog.valid());
    QCOMPARE(watchdog.get(), std::string());
    QVERIFY(!watchdogDoneInDelay);
    QCOMPARE(StoredRows(w.path).front(), std::string("2024-01-10|Guardada||50"));
    QVERIFY(recoveryFiles(w.path).empty());
}

// The watchdog comes first, the save's row written but not committed: the
// entry is in the recovery file, and the save then writes nothing.
void TestSessionEnd::aWatchdogBeforeTheCommitKeepsTheSaveFromWriting()
{
    LedgerWindow w(kThree);
    w.click(0, Concepto);
    w.type("Guardada");
    const std::shared_ptr<SessionRecovery> session = w.form->SessionEnd();
    std::string written;
    const auto committing = w.form->Table1.OnCommitting;
    QVERIFY(committing);
    w.form->Table1.OnCommitting = [&](TTable& table) {
        std::thread([&] { written = session->RecoverNow(); }).join();
        committing(table);
    };
    QCOMPARE(w.form->SessionEnding(), std::string());
    QVERIFY(!written.empty());
    QVERIFY(fileText(written).find("Guardada") != std::string::npos);
    QCOMPARE(recoveryFiles(w.path), std::vector<std::string> { written });
    QCOMPARE(StoredRows(w.path).front(), std::string("2024-01-10|Uno||50"));
}

// The ledger's folder takes no new file (here it has gone and a file stands
// under its name, which refuses even root): the entry goes to the state
// folder, and the next start names it there.
void TestSessionEnd::aFolderThatRefusesTheFileSendsItToTheStateFolder()
{
    TemporaryFolder state;
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.path().string()));
    const auto restore = qScopeGuard([&] {
        if (oldState.isEmpty()) {
            qunsetenv("XDG_STATE_HOME");
        } else {
            qputenv("XDG_STATE_HOME", oldState);
        }
    });
    LedgerWindow w(kThree);
    w.click(0, Fecha);
    w.type("99/99/99");
    const std::filesystem::path folder = std::filesystem::path(w.path).parent_path();
    const std::filesystem::path away = folder.string() + "-away";
    std::filesystem::rename(folder, away);
    std::ofstream(folder.string()) << "no folder\n";
    const std::string written = w.form->SessionEnding();
    std::filesystem::remove(folder);
    std::filesystem::rename(away, folder);
    QVERIFY(QString::fromStdString(written).startsWith(
        QString::fromStdString(state.path().string() + "/vandrel/recovered/vdr.db.")));
    QVERIFY(fileText(written).find("99/99/99") != std::string::npos);

    BoxRecorder boxes;
    TMainForm again(w.path);
    again.show();
    QTRY_COMPARE(boxes.boxes.size(), std::size_t(1));
    QVERIFY2(boxes.boxes[0].text.contains(QString::fromStdString(written)),
        qPrintable(boxes.boxes[0].text));
}

QTEST_MAIN(TestSessionEnd)
#include "tst_session_end.moc"
