// The data set's row list on a ledger larger than its first screens: opened
// from its rowids' span and the first rowids, the rest read on demand or in steps,
// and never a row shown in another's place, even when another program adds
// or removes entries before the list is whole.

#include <algorithm>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "TestFormatSettings.h"
#include "ledger/LedgerTable.h"
#include "platform/db/RowBlocks.h"
#include "platform/db/RowList.h"
#include "platform/db/TableStore.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

constexpr int kEntries = 2000;

class Observer : public DataSetObserver {
public:
    void DataSetEvent(DataEvent event, const TField*) override
    {
        if (event == DataEvent::DataSetChanged) {
            ++changes;
        }
    }
    int changes = 0;
};

class RowListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        std::vector<LedgerEntry> entries;
        for (int n = 1; n <= kEntries; ++n) {
            entries.push_back(Entry("2024-01-10", std::to_string(n).c_str(), 1.0, std::nullopt));
        }
        CreateLedgerFile(path, entries);
        // Gaps, so that a row's place and its rowid differ.
        ExecSql(path, "DELETE FROM vdr WHERE ID % 7 = 0");
        for (int n = 1; n <= kEntries; ++n) {
            if (n % 7 != 0) {
                expected.push_back(std::to_string(n));
            }
        }
        ledger.Table1.TableName = path;
        ledger.Table1.Open();
        ledger.Table1.AddObserver(&observer);
    }

    TTable& t() { return ledger.Table1; }

    std::string row(int r)
    {
        std::string concepto;
        t().ReadRow(r, [&] { concepto = ledger.Table1Concepto.AsString(); });
        return concepto;
    }

    std::vector<std::string> allRows()
    {
        std::vector<std::string> out;
        out.reserve(static_cast<std::size_t>(t().RowCount()));
        for (int r = 0; r < t().RowCount(); ++r) {
            out.push_back(row(r));
        }
        return out;
    }

    TempDir dir;
    std::string path;
    std::vector<std::string> expected;
    LedgerTable ledger;
    Observer observer;
};

// However small the table, nothing is counted before the first rows show:
// the count is the rowids' span until the list is whole.
TEST_F(RowListTest, OpensFromTheSpanAndReadsEveryRowInItsPlace)
{
    EXPECT_FALSE(t().RowListComplete());
    EXPECT_EQ(t().RecordCount(), kEntries);
    EXPECT_EQ(ledger.Table1Concepto.AsString(), "1");
    // Far rows first, before anything else read the list.
    EXPECT_EQ(row(200), expected[200]);
    EXPECT_EQ(allRows(), expected);
    t().Last();
    EXPECT_EQ(ledger.Table1Concepto.AsString(), expected.back());
    EXPECT_EQ(t().RecNo(), static_cast<int>(expected.size()));
}

TEST_F(RowListTest, StepsFinishTheListAndMovesReachEveryRow)
{
    int steps = 0;
    while (!t().ContinueRowList(300)) {
        ++steps;
    }
    EXPECT_GE(steps, 4);
    EXPECT_TRUE(t().RowListComplete());
    // The span's count turned exact, once.
    EXPECT_EQ(observer.changes, 1);
    t().SetRecNo(1000);
    EXPECT_EQ(ledger.Table1Concepto.AsString(), expected[999]);
    EXPECT_EQ(allRows(), expected);
}

TEST_F(RowListTest, SavingAndDeletingBeforeTheListIsWhole)
{
    t().Append();
    ledger.Table1Concepto.SetText("Nuevo");
    t().Post();
    expected.push_back("Nuevo");
    EXPECT_EQ(ledger.Table1Concepto.AsString(), "Nuevo");
    // Placed from the end, the rest not listed for it: last among the rows
    // counted, and last by its exact place once the list is whole.
    EXPECT_FALSE(t().RowListComplete());
    EXPECT_EQ(t().RecNo(), t().RecordCount());
    EXPECT_EQ(allRows(), expected);
    EXPECT_EQ(ledger.Table1Concepto.AsString(), "Nuevo");
    EXPECT_EQ(t().RecNo(), static_cast<int>(expected.size()));

    t().Close();
    t().Open();
    t().SetRecNo(3);
    t().Delete();
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(t().RecordCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(allRows(), expected);
}

// Another program changes the table between the count and the rest of the
// list: rows follow the list as it is read, and the controls hear of the
// new count.
TEST_F(RowListTest, AnotherProgramsChangesBeforeTheListIsWholeShowNoWrongRow)
{
    const int counted = t().RecordCount();
    ExecSql(path, "DELETE FROM vdr WHERE ID BETWEEN 1001 AND 1100");
    ExecSql(path, "INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-01', 'Ajeno')");
    std::vector<std::string> now;
    for (const std::string& e : expected) {
        const int n = std::stoi(e);
        if (n < 1001 || n > 1100) {
            now.push_back(e);
        }
    }
    now.push_back("Ajeno");

    t().Last();
    EXPECT_EQ(ledger.Table1Concepto.AsString(), "Ajeno");
    while (!t().ContinueRowList(300)) { }
    EXPECT_EQ(ledger.Table1Concepto.AsString(), "Ajeno");
    EXPECT_EQ(t().RecordCount(), static_cast<int>(now.size()));
    EXPECT_NE(t().RecordCount(), counted);
    EXPECT_GE(observer.changes, 1);
    EXPECT_EQ(allRows(), now);
}

// Rows counted but gone before their rowids were read: the last screens,
// read from the end, end with the last entry there is, and the count
// follows once the list is whole.
TEST_F(RowListTest, CountedRowsThatAreGoneLeaveTheLastEntryLast)
{
    const int counted = t().RecordCount();
    ExecSql(path, "DELETE FROM vdr WHERE ID > 1900");
    EXPECT_EQ(row(counted - 1), "1900");
    EXPECT_FALSE(t().RowListComplete());
    while (!t().ContinueRowList(300)) { }
    EXPECT_TRUE(t().RowListComplete());
    EXPECT_EQ(observer.changes, 1);
    EXPECT_EQ(t().RecordCount(), 1900 - 1900 / 7);
    EXPECT_EQ(row(t().RecordCount() - 1), "1900");
}

// A ledger opened from its rowids' span: the last entry is reached at once,
// and stays current when the count turns out smaller.
TEST_F(RowListTest, AnEstimatedCountKeepsTheCurrentEntryWhenItTurnsExact)
{
    t().Close();
    t().Open();
    EXPECT_EQ(t().RecordCount(), kEntries);
    t().Last();
    EXPECT_EQ(ledger.Table1Concepto.AsString(), expected.back());
    EXPECT_EQ(row(kEntries - 2), expected[expected.size() - 2]);
    while (!t().ContinueRowList(300)) { }
    EXPECT_EQ(t().RecordCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(observer.changes, 1);
    EXPECT_EQ(t().RecNo(), static_cast<int>(expected.size()));
    EXPECT_EQ(ledger.Table1Concepto.AsString(), expected.back());
    EXPECT_EQ(allRows(), expected);
}

// Switching the filter off lists every entry as opening does, from the
// count and the first screens: rows another program added or removed while
// the filter was on are there (or gone) in their places.
TEST_F(RowListTest, FilterOffListsFromTheCountAndShowsOthersChanges)
{
    t().SetFormatSettings(SpanishSettings());
    ExecSql(path, "UPDATE vdr SET Fecha = '2024-03-01' WHERE ID <= 10");
    t().SetFilter("([Fecha] >= '01/03/2024') AND [Fecha] <= '31/03/2024'");
    t().SetFiltered(true);
    ASSERT_EQ(t().RecordCount(), 9);
    ExecSql(path, "DELETE FROM vdr WHERE ID BETWEEN 1500 AND 1510");
    ExecSql(path, "INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-01', 'Ajeno')");
    std::erase_if(expected, [](const std::string& e) {
        const int n = std::stoi(e);
        return n >= 1500 && n <= 1510;
    });
    expected.push_back("Ajeno");

    t().SetFiltered(false);
    EXPECT_FALSE(t().RowListComplete());
    // The span, up to the entry added.
    EXPECT_EQ(t().RecordCount(), kEntries + 1);
    EXPECT_EQ(ledger.Table1Concepto.AsString(), "1");
    EXPECT_EQ(row(700), expected[700]);
    EXPECT_EQ(allRows(), expected);
    t().Last();
    EXPECT_EQ(ledger.Table1Concepto.AsString(), "Ajeno");
}

// A new entry saved before the list is whole stands where the file has it
// without the rest being listed, though another program adds or removes
// entries as it is saved; it stays current, and in its place, once the
// list is whole.
TEST_F(RowListTest, ANewEntryBeforeTheListIsWholeIsPlacedFromTheEnd)
{
    struct Case {
        const char* what = nullptr;
        const char* sql = nullptr; ///< run by another program once the entry is saved
        bool nearEnd = false; ///< the last screens read before
        bool before = false; ///< run before the entry is begun instead
    };
    const char* const add = "INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-01', 'Ajeno')";
    const char* const removeLast = "DELETE FROM vdr WHERE ID = 1999";
    const Case cases[] = {
        { "alone", nullptr, false },
        { "alone, at the end", nullptr, true },
        { "another adds", add, false },
        { "another adds, at the end", add, true },
        { "another removes", removeLast, false },
        { "another removes, at the end", removeLast, true },
        { "another added before", add, false, true },
        { "another added before, at the end", add, true, true },
    };
    for (const Case& c : cases) {
        for (const bool appended : { true, false }) {
            const std::string what = std::string(c.what) + (appended ? ", appended" : ", inserted");
            TempDir folder;
            const std::string file = folder.file("vdr.db");
            std::filesystem::copy_file(path, file);
            LedgerTable other;
            TTable& t = other.Table1;
            t.TableName = file;
            t.Open();
            t.SetRecNo(c.nearEnd ? t.RecordCount() - 5 : 20);
            ASSERT_FALSE(t.RowListComplete()) << what;
            if (c.before) {
                ExecSql(file, c.sql);
            }
            appended ? t.Append() : t.Insert();
            other.Table1Concepto.SetText("Nuevo");
            t.OnSaved = [&](TTable&) {
                if (c.sql && !c.before) {
                    ExecSql(file, c.sql);
                }
            };
            t.Post();
            t.OnSaved = nullptr;

            std::vector<std::string> stored;
            std::int64_t number = 0;
            {
                SQLite::Database db(file, SQLite::OPEN_READONLY);
                SQLite::Statement st(db, "SELECT Concepto, ID FROM vdr ORDER BY rowid");
                while (st.executeStep()) {
                    stored.push_back(st.getColumn(0).getString());
                    if (stored.back() == "Nuevo") {
                        number = st.getColumn(1).getInt64();
                    }
                }
            }
            const int place = static_cast<int>(
                std::find(stored.begin(), stored.end(), "Nuevo") - stored.begin());
            EXPECT_FALSE(t.RowListComplete()) << what;
            EXPECT_EQ(other.Table1ID.AsInteger(), number) << what;
            EXPECT_EQ(other.Table1Concepto.AsString(), "Nuevo") << what;
            // Among the last screens read, after the one another added first.
            const int fromEnd = static_cast<int>(stored.size()) - place;
            EXPECT_EQ(t.RecordCount() - t.RecNo() + 1, fromEnd) << what;
            while (!t.ContinueRowList(TTable::kRowListStep)) { }
            EXPECT_EQ(other.Table1Concepto.AsString(), "Nuevo") << what;
            EXPECT_EQ(t.RecNo(), place + 1) << what;
            EXPECT_EQ(t.RecordCount(), static_cast<int>(stored.size())) << what;
        }
    }
}

// The row list on its own, over a table of more stretches than one, with
// gaps in its rowids: the places it gives are the rowids' ranks, however it
// was listed.
class RowListAlone : public ::testing::Test {
protected:
    static constexpr int kRows = 3000;

    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path);
        ExecSql(path,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                + std::to_string(kRows)
                + ") INSERT INTO vdr (ID, Fecha, Concepto) SELECT i, '2024-01-10', i FROM n;"
                  "DELETE FROM vdr WHERE ID % 7 = 0");
        for (std::int64_t id = 1; id <= kRows; ++id) {
            if (id % 7 != 0) {
                expected.push_back(id);
            }
        }
        store = std::make_unique<TableStore>(path, false);
        store->Bind({ { "Concepto", FieldKind::String, 80, false } });
    }

    static std::vector<std::int64_t> ids(RowList& list, int first, int count)
    {
        std::vector<std::int64_t> out;
        for (const auto& id : list.RowIds(first, count)) {
            out.push_back(id.value_or(0));
        }
        return out;
    }

    std::vector<std::int64_t> expectedAt(int first, int count) const
    {
        return { expected.begin() + first, expected.begin() + first + count };
    }

    TempDir dir;
    std::string path;
    std::vector<std::int64_t> expected;
    std::unique_ptr<TableStore> store;
};

// A table counted from its rowids' span, as every table opens: its
// last screens read from the end, its middle listed when wanted, and the
// count made right once the list is whole.
TEST_F(RowListAlone, AnEstimatedCountShowsBothEndsAndTurnsExact)
{
    RowList list = RowList::All(*store, 256);
    ASSERT_TRUE(list.Estimated());
    EXPECT_EQ(list.Count(), kRows);
    const int last = list.Count() - 1;
    // The last screens keep their order counted from the end.
    EXPECT_EQ(
        ids(list, last - 29, 30), std::vector<std::int64_t>(expected.end() - 30, expected.end()));
    EXPECT_TRUE(list.Reach(last));
    EXPECT_FALSE(list.Complete());
    // The middle is listed as far as it is wanted, and stands where it will stay.
    EXPECT_EQ(ids(list, 1000, 5), expectedAt(1000, 5));
    while (!list.Continue(300)) { }
    EXPECT_FALSE(list.Estimated());
    EXPECT_EQ(list.Count(), static_cast<int>(expected.size()));
    EXPECT_EQ(ids(list, 0, list.Count()), expected);
    EXPECT_FALSE(list.Reach(list.Count()));
}

// A short table with gaps: its last screens would reach back into the rows
// listed first, so it is listed whole when they are first wanted, and no
// row stands twice.
TEST_F(RowListAlone, AShortTableIsListedWholeRatherThanReadFromItsEnd)
{
    ExecSql(path, "DELETE FROM vdr WHERE ID > 1000");
    std::erase_if(expected, [](std::int64_t id) { return id > 1000; });
    RowList list = RowList::All(*store, 256);
    ASSERT_TRUE(list.Estimated());
    EXPECT_EQ(list.Count(), 1000);
    EXPECT_TRUE(list.RowIds(999, 1).empty());
    EXPECT_TRUE(list.Complete());
    EXPECT_EQ(list.Count(), static_cast<int>(expected.size()));
    EXPECT_EQ(ids(list, 0, list.Count()), expected);
}

// Steps of any length: a stretch read while half listed is read again once
// it has grown.
TEST_F(RowListAlone, ListedInStepsEveryPlaceHoldsItsRow)
{
    RowList list = RowList::All(*store, 256);
    ASSERT_TRUE(list.Estimated());
    for (int step = 0; step < 4; ++step) {
        EXPECT_FALSE(list.Continue(100));
        // Rows listed so far: those up to the last rowid read.
        const auto listed = static_cast<int>(
            std::upper_bound(expected.begin(), expected.end(), list.ReadThrough())
            - expected.begin());
        EXPECT_EQ(ids(list, listed - 50, 2), expectedAt(listed - 50, 2)) << step;
    }
    while (!list.Continue(1000)) { }
    EXPECT_EQ(ids(list, 0, list.Count()), expected);
}

// A filter that passes few rows or none is listed a span of rowids a step,
// never the rest of the table at once: a row past the first span that
// another program changes between two steps is listed as its own step finds
// it, and the whole list is the one a single scan of the file gives.
TEST_F(RowListAlone, AStepReadsItsSpanOfRowidsHoweverFewPass)
{
    constexpr int kSpan = 100;
    struct Case {
        const char* concepto; ///< the one the filter passes; null: no filter
        std::vector<std::int64_t> passing;
    };
    for (const Case& c : std::vector<Case> {
             { "ninguno", {} },
             { "marca", { 1500 } },
             { nullptr, expected },
         }) {
        SCOPED_TRACE(c.concepto ? c.concepto : "every row");
        ExecSql(path,
            "UPDATE vdr SET Concepto = ID;"
            "UPDATE vdr SET Concepto = 'marca' WHERE ID IN (1500, 2999)");
        std::optional<FilterClause> filter;
        if (c.concepto) {
            filter = FilterClause { "\"Concepto\" = ?1", "\"Concepto\" = ?1",
                { std::string(c.concepto) }, { { "Concepto", FieldKind::String, 80 } } };
        }
        RowList list = RowList::Begun(*store, filter ? &*filter : nullptr);
        int steps = 0;
        for (bool whole = false; !whole; ++steps) {
            const std::int64_t before = list.ReadThrough();
            whole = list.Continue(kSpan);
            if (!whole) {
                const auto next = std::upper_bound(expected.begin(), expected.end(), before);
                ASSERT_NE(next, expected.end());
                EXPECT_GT(list.ReadThrough(), before);
                EXPECT_LE(list.ReadThrough(), *next + kSpan - 1);
            }
            if (steps == 0) {
                ExecSql(path, "UPDATE vdr SET Concepto = 'otro' WHERE ID = 2999");
            }
        }
        EXPECT_GE(steps, kRows / kSpan);
        ASSERT_TRUE(list.Complete());
        EXPECT_EQ(ids(list, 0, list.Count()), c.passing);
        const RowList atOnce = RowList::Passing(*store, filter ? &*filter : nullptr);
        EXPECT_TRUE(list.SameChunks(atOnce));
    }
}

TEST_F(RowListAlone, PlacesOfRowidsListedAndNot)
{
    RowList list = RowList::Passing(*store, nullptr);
    ASSERT_TRUE(list.Complete());
    ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
    struct Case {
        std::int64_t rowId;
        int index; ///< -1: not listed
        int lowerBound;
    };
    const int n = static_cast<int>(expected.size());
    for (const Case& c : std::vector<Case> {
             { 1, 0, 0 },
             { 7, -1, 6 }, // a gap: the next row's place
             { 8, 6, 6 },
             { 2000, 2000 - 2000 / 7 - 1, 2000 - 2000 / 7 - 1 },
             { kRows, n - 1, n - 1 },
             { kRows + 5, -1, n },
             { -3, -1, 0 },
         }) {
        EXPECT_EQ(list.IndexOf(c.rowId), c.index) << c.rowId;
        EXPECT_EQ(list.LowerBound(c.rowId), c.lowerBound) << c.rowId;
    }
}

// What this data set writes is counted again from the file; what another
// program changes meanwhile leaves the rows already read in their places.
TEST_F(RowListAlone, OwnWritesAreCountedAgainOthersWaitForTheNextList)
{
    RowList list = RowList::Passing(*store, nullptr);
    const int count = list.Count();
    EXPECT_EQ(ids(list, 0, 300), expectedAt(0, 300));
    ExecSql(path, "DELETE FROM vdr WHERE ID = 2");
    EXPECT_EQ(ids(list, 0, 300), expectedAt(0, 300));

    // Deleted here: its stretch reads the file again, the other deletion too.
    ExecSql(path, "DELETE FROM vdr WHERE ID = 3");
    EXPECT_EQ(list.Recount(3), -1);
    EXPECT_EQ(list.Count(), count - 2);
    expected.erase(expected.begin() + 1, expected.begin() + 3);
    EXPECT_EQ(ids(list, 0, 300), expectedAt(0, 300));

    // Entries added after the last, many of them in one go, and one before the first.
    ExecSql(path,
        "WITH RECURSIVE n(i) AS (SELECT 5001 UNION ALL SELECT i + 1 FROM n WHERE i < 7000) "
        "INSERT INTO vdr (ID, Fecha, Concepto) SELECT i, '2024-01-11', i FROM n;"
        "INSERT INTO vdr (ID, Fecha, Concepto) VALUES (-1, '2024-01-09', 'antes')");
    EXPECT_EQ(list.Recount(7000), count - 2 + 2000 - 1);
    EXPECT_EQ(list.Recount(-1), 0);
    expected.insert(expected.begin(), -1);
    for (std::int64_t id = 5001; id <= 7000; ++id) {
        expected.push_back(id);
    }
    ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
    EXPECT_EQ(ids(list, 0, list.Count()), expected);
    EXPECT_EQ(list.IndexOf(6000), list.Count() - 1001);
}

// Rows read a block at a time: each in its place across the blocks' edges,
// kept until forgotten, a row gone from the file read as empty.
// Every row, or rows far apart as a filter that passes few leaves them
// (read by rowid rather than with every row between).
TEST_F(RowListAlone, BlocksReadEveryRowInItsPlaceAndKeepWhatTheyRead)
{
    const FilterClause sparse { "\"ID\" % 50 = 1", "\"ID\" % 50 = 1", {},
        { { "ID", FieldKind::Integer, 0 } } };
    for (const FilterClause* filter : { static_cast<const FilterClause*>(nullptr), &sparse }) {
        SCOPED_TRACE(filter ? "far apart" : "every row");
        std::vector<std::int64_t> want = expected;
        if (filter) {
            std::erase_if(want, [](std::int64_t id) { return id % 50 != 1; });
        }
        RowList list = RowList::Passing(*store, filter);
        ASSERT_EQ(list.Count(), static_cast<int>(want.size()));
        RowBlocks blocks(
            RecordBuffer(1), [](RecordBuffer& record, std::vector<FieldValue>& values) {
                record[0] = std::move(values[0]);
            });
        auto concepto = [&](int index) {
            const RowBlocks::Row row = blocks.Read(*store, list, index);
            EXPECT_EQ(row.rowId, index < list.Count() ? std::optional(want[index]) : std::nullopt);
            const auto* text = std::get_if<std::string>(&row.record[0]);
            return text ? *text : std::string();
        };
        for (const int index : { 0, 1, 45, 63, 64, 65, 700, list.Count() - 1 }) {
            if (index < list.Count()) {
                EXPECT_EQ(concepto(index), std::to_string(want[index])) << index;
            }
        }
        // A new entry's place, one past the last, reads empty.
        EXPECT_EQ(concepto(list.Count()), "");

        const int gone = filter ? 1 : 65;
        ExecSql(path, "DELETE FROM vdr WHERE ID = " + std::to_string(want[gone]));
        EXPECT_EQ(concepto(gone), std::to_string(want[gone]));
        blocks.Forget();
        EXPECT_EQ(concepto(gone), "");
        EXPECT_EQ(concepto(gone + 1), std::to_string(want[gone + 1]));
        std::erase(expected, want[gone]);
    }
}

} // namespace

// Another program's commits are followed in steps: the rows shown read
// their values at once, the row list is checked a step at a time, each
// step its own read, so that a writer that does not wait is never refused
// between them; commits made while the check runs, before or after where
// it has got to, are in the rows once it is whole.
TEST_F(RowListTest, OthersCommitsAreCheckedInStepsThatLockNoWriterOut)
{
    while (!t().ContinueRowList(300)) { }
    ExecSql(path, "UPDATE vdr SET Concepto = 'Cambiada' WHERE ID = 2");
    ASSERT_TRUE(t().ChangedElsewhere());
    ASSERT_TRUE(t().FollowChange());
    EXPECT_TRUE(t().RowCheckRunning());
    // At once, before any step: the value on screen, in its place.
    EXPECT_EQ(row(1), "Cambiada");
    expected[1] = "Cambiada";

    SQLite::Database writer(path, SQLite::OPEN_READWRITE);
    writer.setBusyTimeout(0);
    int steps = 0;
    EXPECT_FALSE(t().ContinueRowList(300));
    ++steps;
    // The check is past ID 3 and short of ID 1999 now.
    EXPECT_EQ(writer.tryExec("DELETE FROM vdr WHERE ID = 3"), SQLite::OK) << writer.getErrorMsg();
    EXPECT_FALSE(t().ContinueRowList(300));
    ++steps;
    EXPECT_EQ(writer.tryExec("DELETE FROM vdr WHERE ID = 1999"), SQLite::OK)
        << writer.getErrorMsg();
    EXPECT_EQ(writer.tryExec("INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-01', 'Ajeno')"),
        SQLite::OK)
        << writer.getErrorMsg();
    ASSERT_TRUE(t().ChangedElsewhere());
    ASSERT_TRUE(t().FollowChange());
    while (!t().ContinueRowList(300)) {
        ++steps;
        ASSERT_LT(steps, 100);
    }
    // Folded: the check ran once more for the commits that came during it.
    EXPECT_GT(steps, 2000 / 300);
    EXPECT_FALSE(t().RowCheckRunning());
    std::erase(expected, "3");
    std::erase(expected, "1999");
    expected.push_back("Ajeno");
    EXPECT_EQ(t().RecordCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(allRows(), expected);
}

// A pending entry holds the check's end: the rows change under no entry
// being typed, and the check ends once it is saved.
TEST_F(RowListTest, APendingEntryHoldsTheCheckUntilItIsSaved)
{
    while (!t().ContinueRowList(300)) { }
    t().SetRecNo(10);
    ExecSql(path, "DELETE FROM vdr WHERE ID <= 5");
    ASSERT_TRUE(t().FollowChange());
    t().Edit();
    ledger.Table1Concepto.SetText("Mía");
    for (int i = 0; i < 20; ++i) {
        t().ContinueRowList(300);
    }
    EXPECT_TRUE(t().RowCheckRunning());
    EXPECT_EQ(t().RecNo(), 10);
    t().Post();
    while (!t().ContinueRowList(300)) { }
    expected[9] = "Mía";
    expected.erase(expected.begin(), expected.begin() + 5);
    EXPECT_EQ(ledger.Table1Concepto.AsString(), "Mía");
    EXPECT_EQ(t().RecNo(), 5);
    EXPECT_EQ(allRows(), expected);
}
