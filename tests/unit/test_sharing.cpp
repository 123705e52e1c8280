// The ledger shared with other programs and with a second data set: locks
// held elsewhere, two data sets saving the same and different entries, and a
// file system that fills up during a save. Each refused save leaves the entry
// pending and the file intact.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "RefusedReads.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

std::unique_ptr<LedgerTable> openLedger(const std::string& path)
{
    auto ledger = std::make_unique<LedgerTable>();
    ledger->Table1.TableName = path;
    ledger->Table1.SetFormatSettings(SpanishSettings());
    ledger->Table1.SetClock([] { return EncodeDate(2026, 12, 22); });
    ledger->Table1.Open();
    return ledger;
}

// The stored rows as "ID|Fecha|Concepto|Debe|Haber", in natural order.
std::vector<std::string> rows(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement st(db,
        "SELECT ID || '|' || coalesce(Fecha, '') || '|' || coalesce(Concepto, '') || '|' || "
        "coalesce(Debe, '') || '|' || coalesce(Haber, '') FROM vdr ORDER BY rowid");
    std::vector<std::string> out;
    while (st.executeStep()) {
        out.push_back(st.getColumn(0).getString());
    }
    return out;
}

std::string integrity(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    return db.execAndGet("PRAGMA integrity_check").getString();
}

// The engine's text of the error `f` throws, or "" when it throws none.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "";
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

std::string threeEntries(const TempDir& dir)
{
    std::string path = dir.file("vdr.db");
    CreateLedgerFile(path, kPrimeroSegundoTercero);
    return path;
}

// The same entries, their IDs kept as `ids` says.
std::string threeEntries(const TempDir& dir, LedgerIds ids)
{
    std::string path = dir.file("vdr.db");
    std::size_t next = 0;
    CreateLedgerFile(
        path,
        [&](LedgerEntry& e) {
            if (next == kPrimeroSegundoTercero.size()) {
                return false;
            }
            e = kPrimeroSegundoTercero[next++];
            return true;
        },
        ids);
    return path;
}

TEST(Sharing, SaveUnderAnotherProgramsLockWaitsForItsRelease)
{
    struct Case {
        const char* name;
        bool wal;
        const char* hold; ///< what the other program does while we save
        bool blocks;
    };
    const Case cases[] = {
        { "write lock", false, "BEGIN IMMEDIATE", true },
        { "exclusive lock", false, "BEGIN EXCLUSIVE", true },
        // A commit waits for readers of a rollback journal...
        { "reader", false, "SELECT", true },
        { "write lock, WAL", true, "BEGIN IMMEDIATE", true },
        // ...but not for readers of a write-ahead log.
        { "reader, WAL", true, "SELECT", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = threeEntries(dir);
        ExecSql(path, c.wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
        const auto before = rows(path);
        auto ledger = openLedger(path);
        TTable& t = ledger->Table1;

        auto other = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
        std::optional<SQLite::Statement> reading;
        if (std::string(c.hold) == "SELECT") {
            other->exec("BEGIN");
            reading.emplace(*other, "SELECT * FROM vdr");
            ASSERT_TRUE(reading->executeStep());
        } else {
            other->exec(c.hold);
        }

        // An edit, a new entry and a deletion, each refused while it lasts.
        t.SetRecNo(2);
        t.Edit();
        ledger->Table1Concepto.SetText("Cambiado");
        const std::string edit = errorOf([&] { t.Post(); });
        t.Cancel();
        t.Append();
        ledger->Table1Concepto.SetText("Nuevo");
        const std::string insert = errorOf([&] { t.Post(); });
        const bool inserted = t.State() == DataSetState::Browse;
        t.Cancel();
        t.First();
        const std::string remove = errorOf([&] { t.Delete(); });

        if (!c.blocks) {
            EXPECT_EQ(edit, "");
            EXPECT_EQ(insert, "");
            EXPECT_EQ(remove, "");
            EXPECT_TRUE(inserted);
            continue;
        }
        const std::string locked = "The table is locked by another program.";
        EXPECT_EQ(firstLine(edit), locked) << edit;
        EXPECT_EQ(firstLine(insert), locked);
        EXPECT_EQ(firstLine(remove), locked);
        EXPECT_NE(edit.find("File: " + path), std::string::npos) << edit;
        EXPECT_EQ(t.RecordCount(), 3);
        reading.reset();
        other.reset();
        EXPECT_EQ(rows(path), before);

        // The entry is still there to save, and saves once the lock is gone.
        t.SetRecNo(2);
        t.Edit();
        ledger->Table1Concepto.SetText("Cambiado");
        ledger->Table1Debe.SetText("1");
        other = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
        other->exec("BEGIN IMMEDIATE");
        EXPECT_NE(errorOf([&] { t.Next(); }), "");
        EXPECT_EQ(t.State(), DataSetState::Edit);
        EXPECT_EQ(t.RecNo(), 2);
        EXPECT_EQ(ledger->Table1Concepto.AsString(), "Cambiado");
        other->exec("ROLLBACK");
        EXPECT_EQ(errorOf([&] { t.Next(); }), "");
        EXPECT_EQ(rows(path)[1], "2|2024-01-11|Cambiado|1|");
        EXPECT_EQ(integrity(path), "ok");
    }
}

TEST(Sharing, TwoDataSetsLoseNeitherOnesSave)
{
    TempDir dir;
    const std::string path = threeEntries(dir);
    auto a = openLedger(path);
    auto b = openLedger(path);

    // Different entries: both saves stand.
    a->Table1.SetRecNo(1);
    a->Table1.Edit();
    a->Table1Debe.SetText("5");
    b->Table1.SetRecNo(2);
    b->Table1.Edit();
    b->Table1Concepto.SetText("De B");
    a->Table1.Post();
    b->Table1.Post();
    EXPECT_EQ(rows(path)[0], "1|2024-01-10|Primero|5|50");
    EXPECT_EQ(rows(path)[1], "2|2024-01-11|De B|20|");

    // The same entry, read by both before either saved: the second save is
    // refused and its typing kept until Escape shows the first one's.
    a->Table1.SetRecNo(3);
    b->Table1.SetRecNo(3);
    a->Table1.Edit();
    a->Table1Debe.SetText("1");
    b->Table1.Edit();
    b->Table1Haber.SetText("2");
    a->Table1.Post();
    EXPECT_EQ(errorOf([&] { b->Table1.Post(); }),
        "The entry was changed by another program.\nFile: " + path);
    EXPECT_EQ(b->Table1.State(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(b->Table1Haber.AsFloat(), 2.0);
    EXPECT_EQ(rows(path)[2], "3|2024-01-12|Tercero|1|20");
    b->Table1.Cancel();
    EXPECT_DOUBLE_EQ(b->Table1Debe.AsFloat(), 1.0);
    b->Table1.Edit();
    b->Table1Haber.SetText("2");
    b->Table1.Post();
    EXPECT_EQ(rows(path)[2], "3|2024-01-12|Tercero|1|2");

    // An entry the other data set deleted cannot be saved either.
    a->Table1.SetRecNo(1);
    b->Table1.SetRecNo(1);
    a->Table1.Delete();
    b->Table1.Edit();
    b->Table1Concepto.SetText("Tarde");
    EXPECT_EQ(firstLine(errorOf([&] { b->Table1.Post(); })), "Record/key deleted.");
    EXPECT_EQ(b->Table1.State(), DataSetState::Edit);
    EXPECT_EQ(rows(path).size(), 2u);
}

// Ctrl+Delete removes only the entry as the user saw it. Another program (or
// data set) changes, renumbers, deletes or locks the current entry between
// the read and the delete.
TEST(Sharing, DeleteRemovesOnlyTheEntryAsItWasRead)
{
    const std::string changed = "The entry was changed by another program.";
    struct Case {
        const char* name;
        int recNo;
        std::function<void(const std::string& path)> meanwhile;
        std::string error; ///< first line; empty: the delete goes through
        std::vector<std::string> stored; ///< the file afterwards
        int rowsLeft; ///< rows the data set presents afterwards
        const char* current; ///< Concepto shown afterwards
        const char* afterEscape; ///< Concepto shown after Escape (Cancel)
    };
    const Case cases[] = {
        { "changed by another program", 2,
            [](const std::string& path) {
                ExecSql(
                    path, "UPDATE vdr SET Concepto = 'cambiada-fuera', Debe = 999 WHERE rowid = 2");
            },
            changed,
            { "1|2024-01-10|Primero||50", "2|2024-01-11|cambiada-fuera|999|",
                "3|2024-01-12|Tercero|12.5|20", "4|2024-01-13|Farmacia|7.25|" },
            4, "Segundo", "cambiada-fuera" },
        { "renumbered into its place", 3,
            [](const std::string& path) {
                ExecSql(path, "DELETE FROM vdr WHERE ID = 3; UPDATE vdr SET ID = 3 WHERE ID = 4");
            },
            changed,
            { "1|2024-01-10|Primero||50", "2|2024-01-11|Segundo|20|",
                "3|2024-01-13|Farmacia|7.25|" },
            4, "Tercero", "Farmacia" },
        { "changed by another data set", 2,
            [](const std::string& path) {
                auto other = std::make_unique<LedgerTable>();
                other->Table1.TableName = path;
                other->Table1.SetFormatSettings(SpanishSettings());
                other->Table1.Open();
                other->Table1.SetRecNo(2);
                other->Table1.Edit();
                other->Table1Haber.SetText("1");
                other->Table1.Post();
            },
            changed,
            { "1|2024-01-10|Primero||50", "2|2024-01-11|Segundo|20|1",
                "3|2024-01-12|Tercero|12.5|20", "4|2024-01-13|Farmacia|7.25|" },
            4, "Segundo", "Segundo" },
        // Gone already: one box, and the row leaves the grid with it.
        { "already deleted", 2,
            [](const std::string& path) { ExecSql(path, "DELETE FROM vdr WHERE rowid = 2"); },
            "Record/key deleted.",
            { "1|2024-01-10|Primero||50", "3|2024-01-12|Tercero|12.5|20",
                "4|2024-01-13|Farmacia|7.25|" },
            3, "Tercero", "Tercero" },
        { "unchanged", 2, [](const std::string&) {}, "",
            { "1|2024-01-10|Primero||50", "3|2024-01-12|Tercero|12.5|20",
                "4|2024-01-13|Farmacia|7.25|" },
            3, "Tercero", "Tercero" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = threeEntries(dir);
        ExecSql(path,
            "INSERT INTO vdr (Fecha, Concepto, Debe) VALUES ('2024-01-13', 'Farmacia', 7.25)");
        auto ledger = openLedger(path);
        TTable& t = ledger->Table1;
        t.SetRecNo(c.recNo);
        c.meanwhile(path);
        const std::string error = errorOf([&] { t.Delete(); });
        EXPECT_EQ(firstLine(error), c.error) << error;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error + "\nFile: " + path);
        }
        EXPECT_EQ(rows(path), c.stored);
        EXPECT_EQ(t.State(), DataSetState::Browse);
        EXPECT_EQ(t.RecordCount(), c.rowsLeft);
        EXPECT_EQ(ledger->Table1Concepto.AsString(), c.current);
        t.Cancel();
        EXPECT_EQ(ledger->Table1Concepto.AsString(), c.afterEscape);
        if (c.error == changed) {
            // Seen as it now is, the entry can be deleted.
            t.Delete();
            EXPECT_EQ(rows(path).size(), c.stored.size() - 1);
        }
        EXPECT_EQ(integrity(path), "ok");
    }
}

TEST(Sharing, DeleteUnderAnotherProgramsLockDeletesNothingUntilItsRelease)
{
    TempDir dir;
    const std::string path = threeEntries(dir);
    const auto before = rows(path);
    auto ledger = openLedger(path);
    TTable& t = ledger->Table1;
    t.SetRecNo(2);
    {
        SQLite::Database other(path, SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        const std::string error = errorOf([&] { t.Delete(); });
        EXPECT_EQ(firstLine(error), "The table is locked by another program.") << error;
        EXPECT_EQ(t.RecordCount(), 3);
        EXPECT_EQ(ledger->Table1Concepto.AsString(), "Segundo");
    }
    EXPECT_EQ(rows(path), before);
    t.Delete();
    EXPECT_EQ(rows(path), (std::vector<std::string> { before[0], before[2] }));
    EXPECT_EQ(ledger->Table1Concepto.AsString(), "Tercero");
}

// Another program takes the file in the moment between a save and the
// reading of its rows: the save stands, the entry is pending no more (a
// second Enter would save it twice), and it shows once the file is free.
TEST(Sharing, ASaveThatAnotherProgramsLockFollowsStaysSaved)
{
    struct LockAfterSave : DataSetObserver {
        std::string path;
        TTable* table = nullptr;
        std::unique_ptr<SQLite::Database> other;
        void DataSetEvent(DataEvent event, const TField*) override
        {
            if (event == DataEvent::StateChanged && table->State() == DataSetState::Browse
                && !other) {
                other = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
                other->exec("BEGIN EXCLUSIVE");
            }
        }
    };
    for (const bool appended : { true, false }) {
        TempDir dir;
        const std::string path = threeEntries(dir);
        auto ledger = openLedger(path);
        TTable& t = ledger->Table1;
        t.SetRecNo(2);
        if (appended) {
            t.Append();
        } else {
            t.Edit();
        }
        ledger->Table1Concepto.SetText("Guardado");
        LockAfterSave lock;
        lock.path = path;
        lock.table = &t;
        t.AddObserver(&lock);
        EXPECT_EQ(errorOf([&] { t.Post(); }), "") << appended;
        t.RemoveObserver(&lock);
        ASSERT_TRUE(lock.other) << appended;
        EXPECT_EQ(t.State(), DataSetState::Browse);
        // What was saved shows, a new entry under its number.
        EXPECT_EQ(ledger->Table1Concepto.AsString(), "Guardado");
        EXPECT_EQ(ledger->Table1ID.AsInteger(), appended ? 4 : 2);
        lock.other.reset();

        const std::size_t stored = appended ? 4 : 3;
        EXPECT_EQ(rows(path).size(), stored);
        EXPECT_TRUE(t.ChangedElsewhere());
        EXPECT_TRUE(t.RefreshRows());
        EXPECT_EQ(t.RecordCount(), static_cast<int>(stored));
        EXPECT_EQ(ledger->Table1Concepto.AsString(), "Guardado") << appended;
        EXPECT_FALSE(t.ChangedElsewhere());
    }
}

// Deleted right after such a save, before the rows were read again: the
// entry deleted is the one saved, read as stored first.
TEST(Sharing, AnEntrySavedUnderALockIsReadBeforeItIsDeleted)
{
    TempDir dir;
    const std::string path = threeEntries(dir);
    auto ledger = openLedger(path);
    TTable& t = ledger->Table1;
    struct LockAfterSave : DataSetObserver {
        std::string path;
        std::unique_ptr<SQLite::Database> other;
        void DataSetEvent(DataEvent event, const TField*) override
        {
            if (event == DataEvent::StateChanged && !other) {
                other = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
                other->exec("BEGIN EXCLUSIVE");
            }
        }
    } lock;
    lock.path = path;
    t.Append();
    ledger->Table1Concepto.SetText("Guardado");
    t.AddObserver(&lock);
    t.Post();
    t.RemoveObserver(&lock);
    ASSERT_TRUE(lock.other);
    // Still locked: nothing is deleted, and the box says why.
    EXPECT_EQ(firstLine(errorOf([&] { t.Delete(); })), "The table is locked by another program.");
    lock.other.reset();
    const auto before = rows(path);
    ASSERT_EQ(before.size(), 4u);
    t.Delete();
    EXPECT_EQ(rows(path), (std::vector<std::string>(before.begin(), before.begin() + 3)));
}

// Two data sets on one file: each sees the other's commits once it looks,
// keeps its current entry, and never has its pending entry touched.
TEST(Sharing, DataSetsSeeEachOthersCommits)
{
    TempDir dir;
    const std::string path = threeEntries(dir);
    auto a = openLedger(path);
    auto b = openLedger(path);
    TTable& ta = a->Table1;
    TTable& tb = b->Table1;
    EXPECT_FALSE(ta.ChangedElsewhere());

    ta.SetRecNo(3);
    // b adds an entry, changes the second, deletes the first.
    tb.Append();
    b->Table1Concepto.SetText("De B");
    tb.Post();
    tb.SetRecNo(2);
    tb.Edit();
    b->Table1Debe.SetText("7");
    tb.Post();
    tb.First();
    tb.Delete();
    // Its own commits are nothing new to b.
    EXPECT_FALSE(tb.ChangedElsewhere());
    EXPECT_TRUE(ta.ChangedElsewhere());
    EXPECT_EQ(ta.RecordCount(), 3);

    int follow = 1; // the row of "Segundo", kept in view
    EXPECT_TRUE(ta.RefreshRows(&follow));
    EXPECT_FALSE(ta.ChangedElsewhere());
    EXPECT_EQ(ta.RecordCount(), 3);
    EXPECT_EQ(a->Table1Concepto.AsString(), "Tercero");
    EXPECT_EQ(ta.RecNo(), 2);
    EXPECT_EQ(follow, 0);
    std::vector<std::string> shown;
    for (int row = 0; row < ta.RowCount(); ++row) {
        ta.ReadRow(row, [&] {
            shown.push_back(a->Table1Concepto.AsString() + "|" + a->Table1Debe.AsString());
        });
    }
    EXPECT_EQ(shown, (std::vector<std::string> { "Segundo|7", "Tercero|12,5", "De B|" }));

    // A pending entry stays as typed while b changes it and deletes another.
    ta.Edit();
    a->Table1Haber.SetText("99");
    tb.SetRecNo(1);
    tb.Edit();
    b->Table1Concepto.SetText("Otra vez B");
    tb.Post();
    tb.Last();
    tb.Delete();
    EXPECT_TRUE(ta.ChangedElsewhere());
    EXPECT_FALSE(ta.RefreshRows());
    EXPECT_EQ(ta.State(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(a->Table1Haber.AsFloat(), 99.0);
    EXPECT_EQ(ta.RecordCount(), 3);
    ta.Post();
    EXPECT_TRUE(ta.RefreshRows());
    EXPECT_EQ(ta.RecordCount(), 2);
    EXPECT_EQ(a->Table1Concepto.AsString(), "Tercero");
    ta.First();
    EXPECT_EQ(a->Table1Concepto.AsString(), "Otra vez B");

    // The current entry deleted elsewhere: the one in its place is current.
    ta.Last();
    tb.Last();
    // b has not looked since a saved it: its delete is refused until it does.
    EXPECT_EQ(
        firstLine(errorOf([&] { tb.Delete(); })), "The entry was changed by another program.");
    EXPECT_TRUE(tb.RefreshRows());
    tb.Delete();
    ta.RefreshRows();
    EXPECT_EQ(ta.RecordCount(), 1);
    EXPECT_EQ(a->Table1Concepto.AsString(), "Otra vez B");
    EXPECT_EQ(rows(path), (std::vector<std::string> { "2|2024-01-11|Otra vez B|7|" }));
}

TEST(Sharing, RowsReadAnewKeepToTheFilter)
{
    TempDir dir;
    const std::string path = threeEntries(dir);
    auto a = openLedger(path);
    a->Table1.SetFilter("([Fecha] >= '11/01/24') AND [Fecha] <= '31/01/24'");
    a->Table1.SetFiltered(true);
    ASSERT_EQ(a->Table1.RecordCount(), 2);
    ExecSql(path,
        "INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-01-20', 'Dentro'), "
        "('2024-02-01', 'Fuera'); UPDATE vdr SET Fecha = '2023-12-31' WHERE rowid = 2");
    ASSERT_TRUE(a->Table1.ChangedElsewhere());
    a->Table1.RefreshRows();
    std::vector<std::string> shown;
    for (int row = 0; row < a->Table1.RowCount(); ++row) {
        a->Table1.ReadRow(row, [&] { shown.push_back(a->Table1Concepto.AsString()); });
    }
    EXPECT_EQ(shown, (std::vector<std::string> { "Tercero", "Dentro" }));
    // The entry that left the range was current: the one in its place is.
    EXPECT_EQ(a->Table1Concepto.AsString(), "Tercero");
}

TEST(Sharing, RowsReadAnewKeepTheirSortOrder)
{
    TempDir dir;
    const std::string path = threeEntries(dir);
    auto a = openLedger(path);
    a->Table1.SetSort(&a->Table1Concepto, true);
    a->Table1.SetRecNo(2);
    ASSERT_EQ(a->Table1Concepto.AsString(), "Segundo");
    ExecSql(
        path, "INSERT INTO vdr (Concepto) VALUES ('Alfa'), ('Zeta'); DELETE FROM vdr WHERE ID = 3");
    int follow = 0; // "Tercero", now gone
    a->Table1.RefreshRows(&follow);
    std::vector<std::string> shown;
    for (int row = 0; row < a->Table1.RowCount(); ++row) {
        a->Table1.ReadRow(row, [&] { shown.push_back(a->Table1Concepto.AsString()); });
    }
    EXPECT_EQ(shown, (std::vector<std::string> { "Zeta", "Segundo", "Primero", "Alfa" }));
    EXPECT_EQ(a->Table1Concepto.AsString(), "Segundo");
    EXPECT_EQ(a->Table1.RecNo(), 2);
    EXPECT_EQ(follow, 0);
}

// A look for changes while nothing was committed asks nothing of the
// engine, so it never holds the file when a writer that does not wait
// commits; once anything was committed, by another program or by this
// data set, it asks, and sees only the other's.
TEST(Sharing, LookingWhileNothingChangedTakesNoLock)
{
    TempDir dir;
    const std::string path = threeEntries(dir);
    RefusedReads refused;
    auto a = openLedger(path);
    TTable& t = a->Table1;
    EXPECT_FALSE(t.ChangedElsewhere());
    refused.RefuseNow();
    EXPECT_FALSE(t.ChangedElsewhere());
    EXPECT_FALSE(t.ChangedElsewhere());
    EXPECT_EQ(refused.Refused(), 0);
    refused.Allow();

    // Its own save moves the file's counter: asked once, nothing to read.
    t.Edit();
    a->Table1Concepto.SetText("Propio");
    t.Post();
    EXPECT_FALSE(t.ChangedElsewhere());
    refused.RefuseNow();
    EXPECT_FALSE(t.ChangedElsewhere());
    EXPECT_EQ(refused.Refused(), 0);
    refused.Allow();

    ExecSql(path, "UPDATE vdr SET Concepto = 'Ajeno' WHERE rowid = 2");
    refused.RefuseNow();
    // Asked now, and refused: looked at again next time.
    EXPECT_FALSE(t.ChangedElsewhere());
    EXPECT_GT(refused.Refused(), 0);
    refused.Allow();
    EXPECT_TRUE(t.ChangedElsewhere());
    t.RefreshRows();
    EXPECT_FALSE(t.ChangedElsewhere());
    t.SetRecNo(2);
    EXPECT_EQ(a->Table1Concepto.AsString(), "Ajeno");
}

TEST(Sharing, LookingForChangesNeverWaitsForALock)
{
    TempDir dir;
    const std::string path = threeEntries(dir);
    auto a = openLedger(path);
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE; UPDATE vdr SET Concepto = 'Dentro' WHERE rowid = 1");
    // Not seen while it is held (nor waited for), seen once committed.
    EXPECT_FALSE(a->Table1.ChangedElsewhere());
    other.exec("COMMIT");
    EXPECT_TRUE(a->Table1.ChangedElsewhere());
    a->Table1.RefreshRows();
    EXPECT_EQ(a->Table1Concepto.AsString(), "Dentro");
}

// Runs `check` in a child with a mount namespace of its own, so that it can
// mount a small file system; returns false when mounting is not allowed.
bool inOwnMountNamespace(const std::function<bool()>& check)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            ::_exit(77);
        }
        if (uid != 0) {
            // Stay the same user inside, so the files made there are ours.
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
            std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(77);
        }
        bool ok = false;
        try {
            ok = check();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return true;
}

TEST(FullDisk, SaveShowsTheEngineErrorKeepsTheEntryAndTheFile)
{
    for (bool wal : { false, true }) {
        SCOPED_TRACE(wal ? "WAL" : "rollback journal");
        TempDir dir;
        const bool ran = inOwnMountNamespace([&] {
            const std::string area = dir.path().string();
            if (::mount("tmpfs", area.c_str(), "tmpfs", 0, "size=256k") != 0) {
                std::fprintf(stderr, "mount: %s\n", std::strerror(errno));
                return false;
            }
            const std::string path = area + "/vdr.db";
            CreateLedgerFile(path, { Entry("2024-01-10", "Primero", std::nullopt, 50.0) });
            ExecSql(path, wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
            const auto before = rows(path);
            auto ledger = openLedger(path);
            TTable& t = ledger->Table1;

            // Whatever room is left goes to another file.
            {
                std::ofstream filler(area + "/filler", std::ios::binary);
                const std::string block(4096, 'x');
                while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) { }
            }
            t.Append();
            ledger->Table1Concepto.SetText(std::string(80, 'n'));
            const std::string text = errorOf([&] { t.Post(); });
            bool ok = true;
            auto expect = [&](bool condition, const std::string& what) {
                if (!condition) {
                    std::fprintf(stderr, "%s\n", what.c_str());
                    ok = false;
                }
            };
            expect(firstLine(text) == "The disk is full.", "error: " + text);
            expect(t.State() == DataSetState::Insert, "the entry was not kept");
            expect(ledger->Table1Concepto.AsString() == std::string(80, 'n'), "typing lost");
            expect(integrity(path) == "ok", "damaged: " + integrity(path));
            expect(rows(path) == before, "the stored rows changed");

            std::filesystem::remove(area + "/filler");
            t.Post();
            expect(rows(path).size() == 2, "not saved once there was room");
            ledger.reset();
            expect(integrity(path) == "ok", "damaged after the save");
            ::umount(area.c_str());
            return ok;
        });
        if (!ran) {
            GTEST_SKIP() << "no file system can be mounted here";
        }
    }
}

} // namespace

// Another program writes between this data set's insert and its placing or
// reading of the new row: adds a row, removes or changes another, or holds
// the file a moment. Whatever it did, the new entry is current afterwards
// under the number the file gave it, shows what was saved, and is stored
// once. Both ID kinds: the row's own key, and a plain column numbered by
// the insert.
TEST(Sharing, AnEntryAddedWhileAnotherProgramWritesIsCurrentUnderItsNumber)
{
    enum class Moment { Saved, Placed };
    enum class Hold { None, ToPlaced, PastPost };
    enum class View { Natural, Sorted, Filtered };
    struct Case {
        const char* name;
        Moment moment;
        const char* sql; ///< run and committed at the moment
        Hold hold; ///< a lock taken at the moment, then let go
    };
    const char* const drop = "DELETE FROM vdr WHERE Concepto = 'Guardado'";
    const char* const add
        = "INSERT INTO vdr (ID, Fecha, Concepto, Debe) VALUES "
          "((SELECT coalesce(max(ID), 0) + 1 FROM vdr), '2024-02-01', 'Ajeno', 3)";
    // clang-format off
    const Case cases[] = {
        { "adds when saved",          Moment::Saved,  add,                                              Hold::None     },
        { "removes when saved",       Moment::Saved,  "DELETE FROM vdr WHERE rowid = 1",                Hold::None     },
        { "changes when saved",       Moment::Saved,  "UPDATE vdr SET Concepto = 'X' WHERE rowid = 2",  Hold::None     },
        { "holds when saved",         Moment::Saved,  nullptr,                                          Hold::ToPlaced },
        { "adds, holds when saved",   Moment::Saved,  add,                                              Hold::ToPlaced },
        { "removes, holds past save", Moment::Saved,  "DELETE FROM vdr WHERE rowid = 3",                Hold::PastPost },
        { "drops it when saved",      Moment::Saved,  drop,                                             Hold::None     },
        { "drops it, holds when saved", Moment::Saved, drop,                                            Hold::ToPlaced },
        { "drops it when placed",     Moment::Placed, drop,                                             Hold::None     },
        { "adds when placed",         Moment::Placed, add,                                              Hold::None     },
        { "removes when placed",      Moment::Placed, "DELETE FROM vdr WHERE rowid = 1",                Hold::None     },
        { "changes when placed",      Moment::Placed, "UPDATE vdr SET Concepto = 'X' WHERE rowid = 2",  Hold::None     },
        { "adds, holds when placed",  Moment::Placed, add,                                              Hold::PastPost },
    };
    // clang-format on
    struct AtPlaced : DataSetObserver {
        TTable* table = nullptr;
        std::function<void()> run;
        void DataSetEvent(DataEvent event, const TField*) override
        {
            if (event == DataEvent::StateChanged && table->State() == DataSetState::Browse && run) {
                auto once = std::move(run);
                run = nullptr;
                once();
            }
        }
    };
    for (const LedgerIds ids : { LedgerIds::Numbered, LedgerIds::KeptInOrder }) {
        for (const View view : { View::Natural, View::Sorted, View::Filtered }) {
            for (const bool appended : { true, false }) {
                for (const Case& c : cases) {
                    const std::string what = std::string(c.name)
                        + (appended ? ", appended" : ", inserted")
                        + (ids == LedgerIds::Numbered ? ", rowid key" : ", plain key")
                        + (view == View::Sorted          ? ", sorted"
                                : view == View::Filtered ? ", filtered"
                                                         : "");
                    TempDir dir;
                    const std::string path = threeEntries(dir, ids);
                    auto ledger = openLedger(path);
                    TTable& t = ledger->Table1;
                    if (view == View::Sorted) {
                        t.SetSort(&ledger->Table1Saldo);
                    } else if (view == View::Filtered) {
                        t.SetFilter("[Concepto] <> 'Nada'");
                        t.SetFiltered(true);
                    }
                    t.SetRecNo(2);
                    if (appended) {
                        t.Append();
                    } else {
                        t.Insert();
                    }
                    ledger->Table1Concepto.SetText("Guardado");
                    ledger->Table1Debe.SetAsFloat(7.5);

                    std::unique_ptr<SQLite::Database> held;
                    std::vector<std::int64_t> savedIds;
                    const auto readSaved = [&] {
                        SQLite::Database db(path, SQLite::OPEN_READONLY);
                        SQLite::Statement saved(
                            db, "SELECT ID FROM vdr WHERE Concepto = 'Guardado'");
                        savedIds.clear();
                        while (saved.executeStep()) {
                            savedIds.push_back(saved.getColumn(0).getInt64());
                        }
                    };
                    std::int64_t number = -1;
                    const auto act = [&] {
                        readSaved();
                        if (savedIds.size() == 1) {
                            number = savedIds[0];
                        }
                        if (c.sql) {
                            ExecSql(path, c.sql);
                        }
                        if (c.hold != Hold::None) {
                            held = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE);
                            held->exec("BEGIN EXCLUSIVE");
                        }
                    };
                    AtPlaced placed;
                    placed.table = &t;
                    if (c.moment == Moment::Saved) {
                        t.OnSaved = [&](TTable&) { act(); };
                        if (c.hold == Hold::ToPlaced) {
                            placed.run = [&] { held.reset(); };
                        }
                    } else {
                        placed.run = act;
                    }
                    t.AddObserver(&placed);
                    EXPECT_EQ(errorOf([&] { t.Post(); }), "") << what;
                    t.RemoveObserver(&placed);
                    t.OnSaved = nullptr;
                    held.reset();

                    // Stored once, under the number it shows, unless the
                    // other program removed it; until the rows are read
                    // again, what was saved shows even then.
                    const bool dropped = c.sql == drop;
                    ASSERT_GE(number, 0) << what;
                    readSaved();
                    EXPECT_EQ(savedIds,
                        dropped ? std::vector<std::int64_t> {}
                                : std::vector<std::int64_t> { number })
                        << what;
                    const auto shows = [&](const char* when) {
                        EXPECT_EQ(t.State(), DataSetState::Browse) << what << when;
                        EXPECT_EQ(ledger->Table1ID.AsInteger(), number) << what << when;
                        EXPECT_EQ(ledger->Table1Concepto.AsString(), "Guardado") << what << when;
                        EXPECT_EQ(ledger->Table1Debe.AsFloat(), 7.5) << what << when;
                    };
                    shows(", after the save");
                    if (t.ChangedElsewhere()) {
                        t.RefreshRows();
                    }
                    if (dropped) {
                        EXPECT_NE(ledger->Table1Concepto.AsString(), "Guardado") << what;
                        EXPECT_EQ(t.RecordCount(), static_cast<int>(rows(path).size())) << what;
                    } else {
                        shows(", once read again");
                    }
                    EXPECT_EQ(integrity(path), "ok") << what;
                }
            }
        }
    }
}

// Another program reads the file while a new entry is being written, and
// keeps reading as the write ends: the save either waits for it or fails
// and leaves the entry pending, never half done; saved again once the
// reader is gone, the entry is stored once, current under its number.
TEST(Sharing, AnEntryAddedWhileAnotherProgramReadsIsSavedOnce)
{
    for (const LedgerIds ids : { LedgerIds::Numbered, LedgerIds::KeptInOrder }) {
        for (const bool appended : { true, false }) {
            const std::string what = std::string(appended ? "appended" : "inserted")
                + (ids == LedgerIds::Numbered ? ", rowid key" : ", plain key");
            TempDir dir;
            const std::string path = threeEntries(dir, ids);
            auto ledger = openLedger(path);
            TTable& t = ledger->Table1;
            t.SetRecNo(2);
            if (appended) {
                t.Append();
            } else {
                t.Insert();
            }
            ledger->Table1Concepto.SetText("Guardado");
            ledger->Table1Debe.SetAsFloat(7.5);
            std::unique_ptr<SQLite::Database> reader;
            t.OnCommitting = [&](TTable&) {
                reader = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY);
                reader->exec("BEGIN");
                reader->execAndGet("SELECT count(*) FROM vdr");
            };
            const std::string refused = errorOf([&] { t.Post(); });
            t.OnCommitting = nullptr;
            ASSERT_TRUE(reader) << what;
            reader.reset();
            if (!refused.empty()) {
                EXPECT_EQ(t.State(), DataSetState::Insert) << what << ": " << refused;
                EXPECT_EQ(rows(path).size(), 3u) << what;
                EXPECT_EQ(errorOf([&] { t.Post(); }), "") << what;
            }
            SQLite::Database db(path, SQLite::OPEN_READONLY);
            SQLite::Statement saved(db, "SELECT ID FROM vdr WHERE Concepto = 'Guardado'");
            std::vector<std::int64_t> savedIds;
            while (saved.executeStep()) {
                savedIds.push_back(saved.getColumn(0).getInt64());
            }
            ASSERT_EQ(savedIds.size(), 1u) << what;
            EXPECT_EQ(t.State(), DataSetState::Browse) << what;
            EXPECT_EQ(ledger->Table1ID.AsInteger(), savedIds[0]) << what;
            EXPECT_EQ(ledger->Table1Concepto.AsString(), "Guardado") << what;
            EXPECT_EQ(integrity(path), "ok") << what;
        }
    }
}

// A deletion or a new entry committed, and then another program's lock
// refuses the reading that places its row among those shown: once the lock
// is let go, the rows shown are the file's, each with its entry, before
// any entry is chosen by its position. A place kept for a deleted entry
// would read as an entry without a number, which a save or a deletion
// would then find gone ("Record/key deleted").
TEST(Sharing, AWriteWhoseRowALockKeptFromItsPlaceTakesItAtTheNextMove)
{
    // Rows enough for several chunks of the row list and past its first screens.
    constexpr int kEntries = 700;
    struct Case {
        const char* what;
        bool deletes; ///< else appends
    };
    const Case cases[] = {
        { "a deletion", true },
        { "a new entry", false },
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("vdr.db");
        int made = 0;
        CreateLedgerFile(
            path,
            [&](LedgerEntry& e) {
                e = LedgerEntry {};
                e.Concepto = "E" + std::to_string(++made);
                return made <= kEntries;
            },
            LedgerIds::Numbered);
        RefusedReads refused;
        auto ledger = openLedger(path);
        TTable& t = ledger->Table1;
        refused.RefuseAfterNextWrite();
        if (c.deletes) {
            t.SetRecNo(10);
            t.Delete();
        } else {
            t.Append();
            ledger->Table1Concepto.SetText("Nueva");
            t.Post();
        }
        ASSERT_GT(refused.Refused(), 0) << c.what;
        refused.Allow();

        std::vector<std::int64_t> stored;
        {
            SQLite::Database db(path, SQLite::OPEN_READONLY);
            SQLite::Statement st(db, "SELECT ID FROM vdr ORDER BY rowid");
            while (st.executeStep()) {
                stored.push_back(st.getColumn(0).getInt64());
            }
        }
        std::vector<std::int64_t> shown;
        for (t.First(); !t.Eof(); t.Next()) {
            shown.push_back(ledger->Table1ID.IsNull() ? -1 : ledger->Table1ID.AsInteger());
        }
        EXPECT_EQ(shown, stored) << c.what;
        EXPECT_EQ(t.RecordCount(), static_cast<int>(stored.size())) << c.what;
        // The place after the deletion's chunk, where a kept place would stand.
        t.SetRecNo(256);
        EXPECT_EQ(errorOf([&] {
            t.Edit();
            ledger->Table1Debe.SetAsFloat(1);
            t.Post();
        }),
            "")
            << c.what;
    }
}
