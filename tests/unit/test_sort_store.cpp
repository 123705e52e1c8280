// A sorted order kept in a file of its own on disk: the same
// rows in the same order as the engine's ORDER BY read whole (ties in the
// table's order, a balance by its value), the rows this data set places
// itself taking their positions beside it, and another program's commit
// followed, with nothing left behind in the store.

#include <algorithm>
#include <chrono>
#include <thread>
#include <latch>
#include <filesystem>
#include <fstream>
#include <random>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LedgerFilterFields.h"
#include "LedgerTestFiles.h"
#include "ledger/LedgerTable.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/RowList.h"
#include "platform/db/RowOrder.h"
#include "platform/db/TableStore.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

constexpr int kEntries = 3000;

using Ids = std::vector<std::int64_t>;

class SortStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path);
        // Few distinct values, so that most rows tie; gaps in the rowids.
        ExecSql(path,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                + std::to_string(kEntries)
                + ")"
                  " INSERT INTO vdr (Fecha, Concepto, Debe, Haber) SELECT"
                  " CASE i % 5 WHEN 0 THEN NULL ELSE '2024-0' || (i * 7 % 4 + 1) || '-01' END,"
                  " CASE i % 6 WHEN 0 THEN 'banco' WHEN 1 THEN 'BANCO' WHEN 2 THEN 'Ñu'"
                  " WHEN 3 THEN 'nube' WHEN 4 THEN NULL ELSE 'café' END,"
                  " CASE WHEN i % 3 = 0 THEN NULL ELSE (i * 13 % 7) * 0.1 END,"
                  " CASE WHEN i % 4 = 0 THEN NULL ELSE (i * 11 % 5) * 0.2 END FROM n;"
                  "DELETE FROM vdr WHERE ID % 11 = 0");
        store = std::make_unique<TableStore>(path, false);
    }

    sqlite3* db() { return store->Connection(); }

    Ids all(RowList& list)
    {
        Ids ids;
        for (const auto& id : list.RowIds(0, list.Count())) {
            ids.push_back(id.value_or(-1));
        }
        return ids;
    }

    std::int64_t tempTables()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(
            db(), "SELECT count(*) FROM sqlite_temp_master WHERE type = 'table'", -1, &st, nullptr);
        sqlite3_step(st);
        const std::int64_t n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    }

    TempDir dir;
    std::string path;
    std::unique_ptr<TableStore> store;
};

TEST_F(SortStoreTest, TheStoredOrderIsTheEnginesOrderWithTiesAndBalance)
{
    const std::vector<SortTerm> saldo { { kHaber, 1 }, { kDebe, -1 } };
    FilterContext context;
    context.fields = { { "Fecha", "Fecha", FieldKind::Date } };
    context.formats = SpanishSettings();
    context.currentYear = 2026;
    const FilterClause filter = MakeFilterClause(
        FilterExpression::Parse("([Fecha] >= '01/02/24') AND [Fecha] <= '31/03/24'"), context);
    for (const std::vector<SortTerm>& terms :
        { std::vector<SortTerm> { { kFecha } }, std::vector<SortTerm> { { kConcepto } },
            std::vector<SortTerm> { { kDebe } }, std::vector<SortTerm> { { kHaber } }, saldo }) {
        for (const bool descending : { false, true }) {
            for (const FilterClause* f : { static_cast<const FilterClause*>(nullptr), &filter }) {
                const RowOrder order { terms, descending };
                const Ids whole = LoadOrderedRowIds(db(), path, "vdr", order, f);
                RowList list = RowList::InOrder(
                    *store, std::make_shared<OrderTable>(db(), path, "vdr", order, f));
                SCOPED_TRACE(OrderByClause(order) + (f ? " filtered" : ""));
                ASSERT_EQ(list.Count(), static_cast<int>(whole.size()));
                EXPECT_EQ(all(list), whole);
                // A row's position, read from the store's index of rowids.
                for (const std::size_t at :
                    { std::size_t { 0 }, whole.size() / 2, whole.size() - 1 }) {
                    EXPECT_EQ(list.IndexOf(whole[at]), static_cast<int>(at));
                }
                EXPECT_EQ(list.IndexOf(11), -1); // deleted
            }
        }
    }
    // Each order's file went with its list, detached and removed.
    EXPECT_EQ(tempTables(), 0);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db(), "SELECT group_concat(name) FROM pragma_database_list", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "main,temp");
    sqlite3_finalize(st);
    const std::string mine = "vandrel-order-" + std::to_string(::getpid()) + "-";
    for (const auto& entry :
        std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        EXPECT_NE(entry.path().filename().string().rfind(mine, 0), 0u) << entry.path();
    }
}

FilterClause firstQuarterFilter()
{
    FilterContext context;
    context.fields = { { "Fecha", "Fecha", FieldKind::Date } };
    context.formats = SpanishSettings();
    context.currentYear = 2026;
    return MakeFilterClause(
        FilterExpression::Parse("([Fecha] >= '01/02/24') AND [Fecha] <= '31/03/24'"), context);
}

Ids orderRows(OrderTable& order)
{
    Ids ids;
    order.AppendRowIds(0, order.Count(), ids);
    return ids;
}

// The ledger is read a few rows at a time, each read a transaction of its
// own; the rows sorted after are those one ORDER BY reads, whatever the
// reads' size, the filter or the gaps in the rowids.
TEST_F(SortStoreTest, AnOrderReadInShortReadsIsTheEnginesOrder)
{
    const FilterClause filter = firstQuarterFilter();
    struct Case {
        RowOrder order;
        const FilterClause* filter = nullptr;
        int rows = 1;
    };
    const Case cases[] = {
        { { { { kFecha } }, false }, nullptr, 1 },
        { { { { kConcepto } }, true }, nullptr, 7 },
        { { { { kHaber, 1 }, { kDebe, -1 } }, true }, nullptr, 300 },
        { { { { kConcepto } }, false }, &filter, 5 },
        { { { { kDebe } }, false }, &filter, kEntries },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OrderByClause(c.order) + (c.filter ? " filtered" : "") + ", reads of "
            + std::to_string(c.rows));
        OrderBuild build(path, "vdr", c.order, c.filter);
        build.SetReadRows(c.rows);
        std::vector<std::int64_t> copied;
        build.OnRead([&](std::int64_t rows) { copied.push_back(rows); });
        build.Run();
        OrderTable order(db(), path, build);
        const Ids whole = LoadOrderedRowIds(db(), path, "vdr", c.order, c.filter);
        EXPECT_EQ(orderRows(order), whole);
        // One read for each c.rows of the rows there are, and one that
        // finds the end.
        const auto stored = static_cast<std::size_t>(kEntries - kEntries / 11);
        EXPECT_EQ(copied.size(), stored / static_cast<std::size_t>(c.rows) + 1);
        ASSERT_FALSE(copied.empty());
        EXPECT_TRUE(std::is_sorted(copied.begin(), copied.end()));
        EXPECT_EQ(copied.back(), static_cast<std::int64_t>(whole.size()));
    }
}

// Between two reads of the sort the ledger is free: a writer that does not
// wait commits there. The copy then starts again, so that the rows sorted
// are all of the file as it is after the commit, never half of each.
TEST_F(SortStoreTest, AWriterThatDoesNotWaitCommitsBetweenTheSortsReads)
{
    const RowOrder order { { { kConcepto } }, false };
    OrderBuild build(path, "vdr", order, nullptr);
    build.SetReadRows(64);
    SQLite::Database writer(path, SQLite::OPEN_READWRITE);
    writer.setBusyTimeout(0);
    int reads = 0;
    int restarts = 0;
    int written = -1;
    build.OnRead([&](std::int64_t copied) {
        restarts += copied == 0 ? 1 : 0;
        if (++reads == 3) {
            // Rows already copied and rows still to be read, both changed.
            written = writer.tryExec("UPDATE vdr SET Concepto = 'zzz' WHERE ID = 2;"
                                     " UPDATE vdr SET Concepto = 'aaa' WHERE ID = 2900;"
                                     " DELETE FROM vdr WHERE ID = 1;"
                                     " INSERT INTO vdr (Concepto) VALUES ('abc')");
        }
    });
    build.Run();
    EXPECT_EQ(written, SQLite::OK) << writer.getErrorMsg();
    EXPECT_EQ(restarts, 1);
    OrderTable sorted(db(), path, build);
    const Ids rows = orderRows(sorted);
    EXPECT_EQ(rows, LoadOrderedRowIds(db(), path, "vdr", order, nullptr));
    EXPECT_EQ(rows.back(), 2);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 1), 0);
}

// A writer that commits between every two reads never holds the sort up
// for good: after a few copies begun again it ends with the rows as read,
// each once, and every commit got in.
TEST_F(SortStoreTest, ASortEndsThoughAnotherProgramKeepsCommitting)
{
    const RowOrder order { { { kFecha } }, true };
    OrderBuild build(path, "vdr", order, nullptr);
    build.SetReadRows(500);
    SQLite::Database writer(path, SQLite::OPEN_READWRITE);
    writer.setBusyTimeout(0);
    int restarts = 0;
    int refused = 0;
    build.OnRead([&](std::int64_t copied) {
        restarts += copied == 0 ? 1 : 0;
        refused += writer.tryExec("UPDATE vdr SET Debe = coalesce(Debe, 0) + 1 WHERE ID = 2")
                == SQLite::OK
            ? 0
            : 1;
    });
    build.Run();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(restarts, OrderBuild::kMostCopies - 1);
    OrderTable sorted(db(), path, build);
    Ids rows = orderRows(sorted);
    Ids stored = LoadOrderedRowIds(db(), path, "vdr", { {}, false }, nullptr);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, stored);
}

// A writer that holds the file longer than the busy timeout (a long
// import) refuses a read of the sort: the sort waits it out and ends with
// the file as the writer left it, instead of failing.
TEST_F(SortStoreTest, ASortWaitsOutAWriterThatHoldsTheFileLong)
{
    const RowOrder order { { { kConcepto } }, false };
    OrderBuild build(path, "vdr", order, nullptr);
    build.SetReadRows(500);
    std::thread writer;
    std::latch holding(1);
    int reads = 0;
    build.OnRead([&](std::int64_t) {
        if (++reads != 2) {
            return;
        }
        writer = std::thread([&] {
            SQLite::Database held(path, SQLite::OPEN_READWRITE);
            held.exec("BEGIN EXCLUSIVE");
            held.exec("UPDATE vdr SET Concepto = 'zzz' WHERE ID = 2");
            holding.count_down();
            // Past the busy timeout of every connection of ours, twice.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            held.exec("COMMIT");
        });
        holding.wait();
    });
    EXPECT_NO_THROW(build.Run());
    writer.join();
    OrderTable sorted(db(), path, build);
    const Ids rows = orderRows(sorted);
    EXPECT_EQ(rows, LoadOrderedRowIds(db(), path, "vdr", order, nullptr));
    EXPECT_EQ(rows.back(), 2);
}

// The order folders a program killed while sorted left behind go with the
// next order made; those of a program still running stay, and so does
// what is not a folder of ours.
TEST_F(SortStoreTest, OrderFilesOfAProgramThatEndedAreRemoved)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path left = folder / ("vandrel-order-" + std::to_string(child) + "-Ab3");
    const std::filesystem::path running
        = folder / ("vandrel-order-" + std::to_string(::getppid()) + "-Ab3");
    const std::filesystem::path plain
        = folder / ("vandrel-order-" + std::to_string(child) + "-Cd4");
    for (const auto& made : { left, running }) {
        std::filesystem::create_directory(made);
        std::ofstream((made / "order.db").string()) << "order";
    }
    std::ofstream(plain.string()) << "not a folder";
    {
        const OrderTable order(db(), path, "vdr", { { { kFecha } }, false }, nullptr);
        EXPECT_EQ(order.Count(), kEntries - kEntries / 11);
    }
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(running / "order.db"));
    EXPECT_TRUE(std::filesystem::exists(plain));
    std::filesystem::remove_all(running);
    std::filesystem::remove(plain);
}

// The order is written in a folder made for it that only this user may
// enter, never under a name of the shared temporary folder that someone
// else could guess and take first; and it goes with the order.
TEST_F(SortStoreTest, AnOrderIsWrittenInAFolderOfItsOwn)
{
    std::filesystem::path folder;
    {
        OrderBuild build(path, "vdr", { { { kFecha } }, false }, nullptr, false);
        const std::filesystem::path file(build.File());
        folder = file.parent_path();
        EXPECT_NE(folder, std::filesystem::temp_directory_path());
        struct stat st { };
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
        build.Run();
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Rows this data set places (saved, inserted, deleted, taken back) go in
// and out of the stored order as they would of a list of every rowid.
TEST_F(SortStoreTest, PlacedRowsKeepTheirPositionsBesideTheStoredOrder)
{
    const RowOrder order { { { kConcepto } }, true };
    RowList list
        = RowList::InOrder(*store, std::make_shared<OrderTable>(db(), path, "vdr", order, nullptr));
    Ids model = LoadOrderedRowIds(db(), path, "vdr", order, nullptr);
    std::mt19937 random(29);
    std::int64_t next = 100000;
    for (int step = 0; step < 400; ++step) {
        const auto size = static_cast<int>(model.size());
        const int at = static_cast<int>(random() % static_cast<unsigned>(size + 1));
        if (random() % 3 == 0 && size > 0) {
            const int gone = std::min(at, size - 1);
            list.Erase(gone);
            model.erase(model.begin() + gone);
        } else {
            // Now and then a row that left comes back elsewhere.
            const std::int64_t id
                = step % 5 == 0 ? model[static_cast<std::size_t>(at % size)] : next++;
            if (step % 5 == 0) {
                const auto old = std::find(model.begin(), model.end(), id) - model.begin();
                list.Erase(static_cast<int>(old));
                model.erase(model.begin() + old);
            }
            const int to = std::min(at, static_cast<int>(model.size()));
            list.Insert(to, id);
            model.insert(model.begin() + to, id);
        }
        ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
    }
    EXPECT_EQ(all(list), model);
    for (const int at : { 0, 1, 777, static_cast<int>(model.size()) - 1 }) {
        EXPECT_EQ(list.IndexOf(model[static_cast<std::size_t>(at)]), at);
        EXPECT_EQ(list.RowIdAt(at), model[static_cast<std::size_t>(at)]);
    }
    const auto middle = list.RowIds(1000, 50);
    EXPECT_EQ(Ids(model.begin() + 1000, model.begin() + 1050), ([&] {
        Ids ids;
        for (const auto& id : middle) {
            ids.push_back(id.value_or(-1));
        }
        return ids;
    })());
}

// The data set sorted by its balance follows another program's commit: the
// rows shown are the engine's order of the file as it now is, and the order
// listed before leaves nothing behind in the store.
TEST_F(SortStoreTest, ADataSetSortedByBalanceFollowsAnotherProgram)
{
    store.reset();
    LedgerTable ledger;
    TTable& t = ledger.Table1;
    t.TableName = path;
    t.SetFormatSettings(SpanishSettings());
    t.Open();
    t.SetSort(&ledger.Table1Saldo, true);
    t.SetRecNo(1500);
    const std::int64_t current = ledger.Table1ID.AsInteger();
    ExecSql(path,
        "UPDATE vdr SET Haber = 1000 WHERE ID = 5; DELETE FROM vdr WHERE ID = 7;"
        " INSERT INTO vdr (Fecha, Concepto, Debe) VALUES ('2024-05-05', 'Otra', 0.4)");
    ASSERT_TRUE(t.ChangedElsewhere());
    ASSERT_TRUE(t.RefreshRows());
    Ids shown;
    for (int r = 0; r < t.RowCount(); ++r) {
        t.ReadRow(r, [&] { shown.push_back(ledger.Table1ID.AsInteger()); });
    }
    SQLite::Database reader(path, SQLite::OPEN_READONLY);
    RegisterFilterFunctions(reader.getHandle());
    const RowOrder saldo { { { kHaber, 1 }, { kDebe, -1 } }, true };
    EXPECT_EQ(shown, LoadOrderedRowIds(reader.getHandle(), path, "vdr", saldo, nullptr));
    EXPECT_EQ(shown.front(), 5);
    EXPECT_EQ(ledger.Table1ID.AsInteger(), current);
    t.Close();
}

} // namespace
