// What the tool writes to: never a ledger's companion files, whatever they hold.

#include <csignal>
#include <filesystem>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Commands.h"
#include "LedgerTestFiles.h"
#include "ToolTestFiles.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// A ledger another program keeps open in WAL mode: its log and its shared
// index exist, the log empty once checkpointed, the index with no header
// SQLite checks when it is replaced.
TEST(TargetFile, ALedgersCompanionsAreNeverWrittenEvenForced)
{
    TempDir dir;
    const std::string ledger = dir.file("vdr.db");
    CreateLedgerFile(ledger, { Entry("2024-01-10", "Uno", 1.0, std::nullopt) });
    SQLite::Database live(ledger, SQLite::OPEN_READWRITE);
    live.exec("PRAGMA journal_mode=WAL");
    live.exec("INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-01-11', 'Dos')");
    live.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(std::filesystem::exists(ledger + "-shm"));
    ASSERT_EQ(std::filesystem::file_size(ledger + "-wal"), 0u);
    std::filesystem::create_symlink(ledger + "-shm", dir.file("index-link"));
    std::filesystem::copy_file(ledger + "-shm", dir.file("copy-of-index"));

    struct Case {
        std::string target;
        const char* error;
    };
    const Case cases[] = {
        { ledger + "-shm", "is the name of a companion file of the SQLite ledger" },
        { ledger + "-wal", "is the name of a companion file of the SQLite ledger" },
        // Not there yet: a journal made under the ledger's name would be
        // taken for its own at the next open.
        { ledger + "-journal", "is the name of a companion file of the SQLite ledger" },
        { dir.file("index-link"), "is the name of a companion file of the SQLite ledger" },
        // Under another name it is still told by its content.
        { dir.file("copy-of-index"), "is the journal of an SQLite ledger" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const bool existed = std::filesystem::exists(c.target);
        const std::string before = existed ? ReadBytes(c.target) : std::string();
        std::ostringstream out;
        std::ostringstream err;
        ExportCsvOptions options { ledger, c.target, true };
        EXPECT_EQ(ExportCsv(options, out, err), 1);
        EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
        EXPECT_EQ(std::filesystem::exists(c.target), existed);
        if (existed) {
            EXPECT_EQ(ReadBytes(c.target), before);
        }
    }
    live.exec("INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-01-12', 'Tres')");
    EXPECT_EQ(live.execAndGet("SELECT count(*) FROM vdr").getInt(), 3);

    // Beside a file that is no ledger, the same name is just a name.
    WriteBytes(dir.file("notes.txt"), "notas\n");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(ExportCsv({ ledger, dir.file("notes.txt-wal") }, out, err), 0) << err.str();
}

// A write killed midway leaves a hot journal and part of its pages in the
// file: the next reader plays it back and reads the ledger as it was, where
// a read-only opening called the sound ledger unreadable.
TEST(TargetFile, AReaderUndoesAWriteKilledMidway)
{
    TempDir dir;
    const std::string ledger = dir.file("vdr.db");
    CreateLedgerFile(ledger,
        { Entry("2024-01-10", "Uno", 1.0, std::nullopt),
            Entry("2024-01-11", "Dos", 2.0, std::nullopt) });
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A cache of one page spills the changed pages into the file
        // before the commit, as a large write does.
        SQLite::Database db(ledger, SQLite::OPEN_READWRITE);
        db.exec("PRAGMA cache_size = 1; BEGIN;");
        for (int i = 0; i < 200; ++i) {
            db.exec(
                "INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-01', printf('%.500c', 'x'))");
        }
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(std::filesystem::exists(ledger + "-journal"));

    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(CheckLedger(ledger, out, err), 0) << out.str() << err.str();
    EXPECT_EQ(out.str(), ledger + ": sound, 2 entries.\n");
    EXPECT_FALSE(std::filesystem::exists(ledger + "-journal"));
    EXPECT_EQ(CountRows(ledger), 2);
}

} // namespace
