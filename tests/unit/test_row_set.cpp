// The row set placing this data set's own writes: a saved, a new, a
// deleted and a restored entry, in the table's order and sorted, and in a
// list whose listing has not got there yet.

#include <cstdio>

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "platform/db/RowSet.h"
#include "platform/db/TableStore.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Entries 1..3000 whose Concepto falls as the ID rises ("3000" .. "0001"):
// sorted by it, position p holds entry 3000 - p.
class RowSetTest : public ::testing::Test {
protected:
    void SetUp() override { make("first"); }

    // Each in a folder of its own: the table is named after its file.

    void make(const char* name)
    {
        rows.Close();
        store.reset();
        const std::string folder = dir.file(name);
        std::filesystem::create_directory(folder);
        path = folder + "/vdr.db";
        CreateLedgerFile(path);
        ExecSql(path,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO vdr (ID, Fecha, Concepto) SELECT i, '2024-01-10', "
            "printf('%04d', 3001 - i) FROM n");
        store = std::make_unique<TableStore>(path, false);
        store->Bind({ { "Concepto", FieldKind::String, 80, false } });
        rows.Open(*store, nullptr);
    }

    void sortByConcepto()
    {
        RowOrder order;
        order.terms.push_back({ FilterColumn { "Concepto", FieldKind::String, 80 }, 1 });
        rows.SetOrder(order, nullptr, nullptr);
    }

    std::int64_t at(int index) { return rows.RowIdAt(index).value_or(0); }

    TempDir dir;
    std::string path;
    std::unique_ptr<TableStore> store;
    RowSet rows;
};

struct Placing {
    bool sorted;
    // Entry 10 saved with the greatest Concepto.
    int savedFrom;
    int savedTo;
    // A new entry 3001 with the least.
    int inserted;
    // Entry 5 deleted, then restored by undo.
    int deleted;
    std::int64_t afterDeleted; ///< the entry then at its position
};

TEST_F(RowSetTest, PlacesSavedNewDeletedAndRestoredEntries)
{
    const Placing cases[] = {
        { false, 9, 9, 3000, 4, 6 },
        { true, 2990, 2999, 0, 2995, 4 },
    };
    for (const Placing& c : cases) {
        SCOPED_TRACE(c.sorted ? "sorted" : "the table's order");
        make(c.sorted ? "sorted" : "natural");
        if (c.sorted) {
            sortByConcepto();
        }
        ASSERT_EQ(at(c.savedFrom), 10);

        ExecSql(path, "UPDATE vdr SET Concepto = '9999' WHERE ID = 10");
        EXPECT_EQ(rows.PlaceSaved(10, c.savedFrom, false, true), c.savedTo);
        EXPECT_EQ(rows.Count(), 3000);
        EXPECT_EQ(at(c.savedTo), 10);

        ExecSql(path, "INSERT INTO vdr (ID, Fecha, Concepto) VALUES (3001, '2024-01-11', '0000')");
        EXPECT_EQ(rows.PlaceSaved(3001, c.inserted, true, true), c.inserted);
        EXPECT_EQ(rows.Count(), 3001);
        EXPECT_EQ(at(c.inserted), 3001);

        const int index = rows.IndexOf(5);
        EXPECT_EQ(index, c.deleted);
        ExecSql(path, "DELETE FROM vdr WHERE ID = 5");
        rows.PlaceDeleted(index, 5);
        EXPECT_EQ(rows.Count(), 3000);
        EXPECT_EQ(rows.IndexOf(5), -1);
        EXPECT_EQ(at(index), c.afterDeleted);

        ExecSql(path, "INSERT INTO vdr (ID, Fecha, Concepto) VALUES (5, '2024-01-10', '2996')");
        EXPECT_EQ(rows.PlaceRestored(5, true), c.deleted);
        EXPECT_EQ(rows.Count(), 3001);
        EXPECT_EQ(at(c.deleted), 5);
    }
}

// A saved entry that the filter no longer passes leaves the rows; the
// position it had goes to the next one.
TEST_F(RowSetTest, ASavedEntryTheFilterNoLongerPassesLeaves)
{
    sortByConcepto();
    EXPECT_EQ(rows.PlaceSaved(10, 2990, false, false), std::nullopt);
    EXPECT_EQ(rows.Count(), 2999);
    EXPECT_EQ(at(2990), 9);
}

// Before the listing has got to the end, a save or a deletion among the
// rows listed costs a chunk: the list stays unfinished, its count right,
// and it lists on to the same rows. A new entry, whose position only the
// whole list knows, has it listed.
TEST_F(RowSetTest, WritesBeforeTheListingEndsLeaveItUnfinished)
{
    ASSERT_FALSE(rows.List().Complete());
    ASSERT_EQ(rows.Count(), 3000);

    ExecSql(path, "UPDATE vdr SET Concepto = 'x' WHERE ID = 100");
    EXPECT_EQ(rows.PlaceSaved(100, 99, false, true), 99);
    EXPECT_EQ(rows.IndexOf(100), 99);
    ExecSql(path, "DELETE FROM vdr WHERE ID = 50");
    rows.PlaceDeleted(49, 50);
    EXPECT_FALSE(rows.List().Complete()) << "a write listed every row";
    EXPECT_EQ(rows.Count(), 2999);

    rows.Finish();
    EXPECT_EQ(rows.Count(), 2999);
    EXPECT_FALSE(rows.CountUnshown()) << "the count was right all along";
    EXPECT_EQ(at(49), 51);
    EXPECT_EQ(at(2998), 3000);
}

TEST_F(RowSetTest, ANewEntryBeforeTheListingEndsStandsLast)
{
    ASSERT_FALSE(rows.List().Complete());
    ExecSql(path, "INSERT INTO vdr (ID, Fecha, Concepto) VALUES (3001, '2024-01-11', 'y')");
    EXPECT_EQ(rows.PlaceSaved(3001, 3000, true, true), 3000);
    EXPECT_EQ(rows.Count(), 3001);
    EXPECT_EQ(at(3000), 3001);
    EXPECT_FALSE(rows.CountUnshown());
}

// A row moved by saving the pending entry is found again after it.
TEST_F(RowSetTest, AnAnchorFollowsItsEntryThroughASave)
{
    EXPECT_EQ(rows.Anchor(20), std::nullopt) << "in the table's order nothing moves";
    sortByConcepto();
    const auto anchor = rows.Anchor(2995); // entry 5
    ASSERT_EQ(anchor, 5);
    ExecSql(path, "UPDATE vdr SET Concepto = '0000' WHERE ID = 2000");
    rows.PlaceSaved(2000, 1000, false, true);
    EXPECT_EQ(rows.Follow(anchor, 2995), 2995);
    ExecSql(path, "UPDATE vdr SET Concepto = '9999' WHERE ID = 3000");
    rows.PlaceSaved(3000, 1, false, true);
    EXPECT_EQ(rows.Follow(anchor, 2995), 2994);
}

} // namespace
