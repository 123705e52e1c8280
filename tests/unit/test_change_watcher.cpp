// The change watcher's policy: what holds it, a table dropped under it
// (shown once, then quiet until the user acts), a lock (asked again
// quietly) and memory running out (passed on, never swallowed).

#include <new>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "LedgerTestFiles.h"
#include "platform/db/ChangeWatcher.h"
#include "platform/db/EDatabaseError.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using Look = ChangeWatcher::Look;

// A watcher over rows that always changed, whose refresh does what the test says.
struct FakeRows {
    int refreshes = 0;
    std::function<void()> onRefresh = [] {};

    ChangeWatcher watcher()
    {
        return ChangeWatcher({ [] { return true; },
            [this](int*) {
                ++refreshes;
                onRefresh();
                return true;
            },
            {} });
    }
};

TEST(ChangeWatcher, AnEditorABoxOrAPrintRunHoldsIt)
{
    FakeRows rows;
    ChangeWatcher w = rows.watcher();
    EXPECT_EQ(w.Check({ .editorOpen = true }), Look::Held);
    EXPECT_EQ(w.Check({ .boxUp = true }), Look::Held);
    w.Hold();
    w.Hold();
    EXPECT_EQ(w.Check({}), Look::Held);
    w.Release();
    EXPECT_EQ(w.Check({}), Look::Held) << "holds nest";
    EXPECT_EQ(rows.refreshes, 0);
    w.Release();
    EXPECT_EQ(w.Check({}), Look::Refreshed);
    EXPECT_EQ(rows.refreshes, 1);
}

TEST(ChangeWatcher, ALockIsAskedAgainQuietly)
{
    FakeRows rows;
    rows.onRefresh = [] {
        throw EDatabaseError(
            "The table is locked by another program.", "vdr.db", "database is locked", SQLITE_BUSY);
    };
    ChangeWatcher w = rows.watcher();
    EXPECT_EQ(w.Check({}), Look::Locked);
    EXPECT_EQ(w.Check({}), Look::Locked);
    EXPECT_FALSE(w.Stopped());
    EXPECT_EQ(rows.refreshes, 2);
    rows.onRefresh = [] {};
    EXPECT_EQ(w.Check({}), Look::Refreshed);
}

TEST(ChangeWatcher, RunningOutOfMemoryIsPassedOn)
{
    FakeRows rows;
    rows.onRefresh = [] { throw std::bad_alloc(); };
    ChangeWatcher w = rows.watcher();
    EXPECT_THROW(w.Check({}), std::bad_alloc);
    EXPECT_FALSE(w.Stopped());
    EXPECT_THROW(w.Check({}), std::bad_alloc);
}

// The ledger's own watcher, its table dropped by another program: the
// engine's text once, then nothing until the user's next action.
TEST(ChangeWatcher, ATableDroppedUnderItIsShownOnceNotRetried)
{
    TempDir dir;
    const std::string path = dir.file("vdr.db");
    CreateLedgerFile(path, { Entry("2024-01-10", "Uno", 1.0, std::nullopt) });
    LedgerTable ledger;
    ledger.Table1.TableName = path;
    ledger.Table1.Open();
    ChangeWatcher& w = ledger.Table1.Watcher();
    EXPECT_EQ(w.Check({}), Look::Unchanged);

    ExecSql(path, "DROP TABLE vdr");
    try {
        w.Check({});
        ADD_FAILURE() << "the dropped table went unnoticed";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
        EXPECT_FALSE(ChangeWatcher::IsLock(e));
    }
    EXPECT_TRUE(w.Stopped());
    for (int look = 0; look < 3; ++look) {
        EXPECT_EQ(w.Check({}), Look::Stopped);
    }

    ledger.Table1.First();
    EXPECT_FALSE(w.Stopped());
    EXPECT_THROW(w.Check({}), EDatabaseError);
    EXPECT_EQ(w.Check({}), Look::Stopped);
}

} // namespace
