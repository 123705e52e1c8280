// Long work in steps: a sort, a find and a change of the filter show
// nothing of themselves until whole, let the current entry move meanwhile,
// refuse changes of an entry, leave everything as it was when stopped, and
// end with the same rows, order and entry as the same operation done at
// once (the order as the engine's ORDER BY reads it).

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "LedgerFilterFields.h"
#include "LedgerTestFiles.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/RowOrder.h"
#include "platform/db/SteppedWork.h"
#include "platform/db/TableStore.h"

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

using Ids = std::vector<std::int64_t>;

TEST(SteppedWork, CommitsOnlyOnceEveryPartIsWhole)
{
    SteppedWork work(WorkKind::Find);
    int slices = 0;
    std::thread::id apartOn;
    bool committed = false;
    work.Then([&] { return ++slices == 3; });
    work.ThenApart([&] { apartOn = std::this_thread::get_id(); }, [] {});
    work.OnWhole([&] { committed = true; });
    // A step with no time to spare does one slice.
    for (int step = 1; step <= 3; ++step) {
        EXPECT_FALSE(work.Step(0ms));
        EXPECT_EQ(slices, step);
    }
    EXPECT_FALSE(committed);
    work.Finish();
    EXPECT_TRUE(committed);
    EXPECT_TRUE(work.Over());
    EXPECT_NE(apartOn, std::this_thread::get_id());
    EXPECT_EQ(slices, 3);
}

TEST(SteppedWork, StoppedOrFailedWorkCommitsNothing)
{
    bool committed = false;
    {
        std::atomic<bool> stop { false };
        SteppedWork work(WorkKind::Sort);
        work.ThenApart(
            [&] {
                while (!stop) {
                    std::this_thread::yield();
                }
                throw EDatabaseError("interrupted");
            },
            [&] { stop = true; });
        work.OnWhole([&] { committed = true; });
        EXPECT_FALSE(work.Step(0ms));
        // Interrupted and waited for, its failure not the caller's.
        work.Cancel();
        EXPECT_TRUE(stop);
        EXPECT_TRUE(work.Over());
        EXPECT_FALSE(work.Step(0ms));
    }
    for (const bool apart : { false, true }) {
        SteppedWork work(WorkKind::Filter);
        if (apart) {
            work.ThenApart([] { throw EDatabaseError("disk I/O error"); }, [] {});
        } else {
            work.Then([]() -> bool { throw EDatabaseError("disk I/O error"); });
        }
        work.Then([] { return true; });
        work.OnWhole([&] { committed = true; });
        EXPECT_THROW(work.Finish(), EDatabaseError) << apart;
        EXPECT_TRUE(work.Over());
    }
    EXPECT_FALSE(committed);
}

constexpr int kEntries = 300;

// Two data sets on one ledger of many ties and gaps in the rowids: one
// works a few rows a step with no time to spare, the other at once.
class SteppedDataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path);
        ExecSql(path,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                + std::to_string(kEntries)
                + ")"
                  " INSERT INTO vdr (Fecha, Concepto, Debe, Haber) SELECT"
                  " CASE i % 7 WHEN 0 THEN NULL ELSE '2024-0' || (i * 5 % 6 + 1) || '-01' END,"
                  " CASE WHEN i = 150 THEN 'Única' ELSE CASE i % 6 WHEN 0 THEN 'banco'"
                  " WHEN 1 THEN 'BANCO' WHEN 2 THEN 'Ñu' WHEN 3 THEN 'nube' WHEN 4 THEN NULL"
                  " ELSE 'café' END END,"
                  " CASE WHEN i % 3 = 0 THEN NULL ELSE (i * 13 % 7) * 0.1 END,"
                  " CASE WHEN i % 4 = 0 THEN NULL ELSE (i * 11 % 5) * 0.2 END FROM n;"
                  "DELETE FROM vdr WHERE ID % 11 = 0");
        for (LedgerTable* l : { &stepped, &atOnce }) {
            l->Table1.TableName = path;
            l->Table1.SetFormatSettings(SpanishSettings());
            l->Table1.SetClock([] { return EncodeDate(2026, 12, 22); });
            l->Table1.Open();
        }
        t().SetWorkPace({ 8, 0 });
    }

    TTable& t() { return stepped.Table1; }

    static Ids shown(LedgerTable& l)
    {
        Ids ids;
        for (int r = 0; r < l.Table1.RowCount(); ++r) {
            l.Table1.ReadRow(r, [&] { ids.push_back(l.Table1ID.AsInteger()); });
        }
        return ids;
    }

    static std::int64_t current(LedgerTable& l) { return l.Table1ID.AsInteger(); }

    // The work to its end, as the grid's timer drives it; the steps it took.
    int finish()
    {
        int steps = 1;
        while (!t().ContinueWork()) {
            ++steps;
        }
        return steps;
    }

    Ids engineOrder(const RowOrder& order)
    {
        SQLite::Database reader(path, SQLite::OPEN_READONLY);
        RegisterFilterFunctions(reader.getHandle());
        return LoadOrderedRowIds(reader.getHandle(), path, "vdr", order, nullptr);
    }

    TempDir dir;
    std::string path;
    LedgerTable stepped;
    LedgerTable atOnce;
};

// What the user sees of a data set, to be found unchanged.
struct Seen {
    Ids rows;
    int recNo;
    const TField* sortField;
    bool descending;
    std::string filter;
    bool filtered;
    bool operator==(const Seen&) const = default;
};

TEST_F(SteppedDataSetTest, ASortInStepsEndsInTheEnginesOrderTheEntryMovedToCurrent)
{
    const std::vector<SortTerm> saldo { { kHaber, 1 }, { kDebe, -1 } };
    struct Case {
        const TField* field;
        bool descending;
        std::vector<SortTerm> terms;
    };
    const Case cases[] = {
        { &stepped.Table1Fecha, false, { { kFecha } } },
        { &stepped.Table1Concepto, true, { { kConcepto } } },
        { &stepped.Table1Saldo, false, saldo },
        { &stepped.Table1Saldo, true, saldo },
        { nullptr, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field ? c.field->FieldName() + (c.descending ? " falling" : "") : "none");
        t().SetRecNo(37);
        const Ids before = shown(stepped);
        t().BeginSort(c.field, c.descending);
        ASSERT_TRUE(t().Working());
        EXPECT_EQ(shown(stepped), before);
        // The keys go on among the rows as they were.
        EXPECT_EQ(t().MoveBy(5), 5);
        EXPECT_EQ(t().RecNo(), 42);
        const std::int64_t movedTo = current(stepped);
        try {
            t().Edit();
            ADD_FAILURE() << "an edit while sorting";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), TTable::kBusy);
        }
        EXPECT_THROW(t().Delete(), EDatabaseError);
        finish();
        EXPECT_FALSE(t().Working());
        EXPECT_EQ(t().State(), DataSetState::Browse);
        EXPECT_EQ(shown(stepped), engineOrder({ c.terms, c.descending }));
        EXPECT_EQ(t().SortField(), c.field);
        EXPECT_EQ(current(stepped), movedTo);
    }
}

TEST_F(SteppedDataSetTest, EscapeLeavesTheRowsTheFilterAndTheEntryAsTheyWere)
{
    t().SetSort(&stepped.Table1Concepto, true);
    t().SetFilter("([Fecha] >= '01/02/24') AND [Fecha] <= '30/04/24'");
    t().SetFiltered(true);
    t().SetRecNo(20);
    t().StepListings = true;
    auto seen = [&] {
        return Seen { shown(stepped), t().RecNo(), t().SortField(), t().SortDescending(),
            t().Filter(), t().Filtered() };
    };
    const Seen before = seen();
    std::vector<std::optional<FindResult>> found;
    // Begun, a step in where a step cannot make it whole (a sort running
    // apart may be done by then, with only its last part to come), stopped.
    struct Work {
        std::function<void()> begin;
        bool sliced;
    };
    const Work works[] = {
        { [&] { t().BeginSort(&stepped.Table1Fecha); }, false },
        { [&] { t().BeginSort(nullptr); }, true },
        { [&] {
             t().BeginFind(stepped.Table1Concepto, "nube", true,
                 [&](std::optional<FindResult> r) { found.push_back(r); });
         },
            true },
        { [&] { t().SetFilter("([Fecha] >= '01/01/24') AND [Fecha] <= '31/01/24'"); }, false },
        { [&] { t().SetFiltered(false); }, false },
    };
    for (const Work& work : works) {
        work.begin();
        ASSERT_TRUE(t().Working());
        if (work.sliced) {
            t().ContinueWork();
            ASSERT_TRUE(t().Working());
        }
        t().CancelWork();
        EXPECT_FALSE(t().Working());
        EXPECT_EQ(seen(), before);
    }
    // The stopped find says it found nothing to show.
    EXPECT_EQ(found, (std::vector<std::optional<FindResult>> { std::nullopt }));
}

TEST_F(SteppedDataSetTest, AFindInStepsFindsWhatAFindAtOnceFinds)
{
    struct Case {
        const char* name;
        const char* text;
        bool forward;
        int recNo;
        bool sorted; ///< by Saldo, falling
    };
    const Case cases[] = {
        { "on", "banco", true, 3, false },
        { "back round the start", "banco", false, 1, false },
        { "back", "ñu", false, 200, false },
        { "round to the entry itself", "única", true, 0, false },
        { "nowhere", "nada", true, 10, false },
        { "sorted on", "cafe", true, 100, true },
        { "sorted round the end", "BANCO", true, 270, true },
        { "sorted back", "nube", false, 5, true },
        { "sorted nowhere", "nada", false, 5, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (LedgerTable* l : { &stepped, &atOnce }) {
            l->Table1.SetSort(c.sorted ? &l->Table1Saldo : nullptr, true);
            if (c.recNo > 0) {
                l->Table1.SetRecNo(c.recNo);
            } else {
                // The only match current: found after going round.
                l->Table1.SetRecNo(1);
                ASSERT_EQ(l->Table1.Find(l->Table1Concepto, c.text, true), FindResult::Found);
            }
        }
        const FindResult expected = atOnce.Table1.Find(atOnce.Table1Concepto, c.text, c.forward);
        std::optional<FindResult> result;
        t().BeginFind(stepped.Table1Concepto, c.text, c.forward,
            [&](std::optional<FindResult> r) { result = r; });
        EXPECT_TRUE(t().Working());
        finish();
        EXPECT_EQ(result, expected);
        EXPECT_EQ(t().RecNo(), atOnce.Table1.RecNo());
    }
}

// A find asked while the rows are being sorted finds among them once they
// are whole; stopped with the sort, it finds nothing.
TEST_F(SteppedDataSetTest, AFindAskedDuringASortFindsAmongTheSortedRows)
{
    std::vector<std::optional<FindResult>> found;
    auto ask = [&] {
        t().BeginFind(stepped.Table1Concepto, "nube", true,
            [&](std::optional<FindResult> r) { found.push_back(r); });
    };
    t().SetRecNo(50);
    t().BeginSort(&stepped.Table1Saldo, true);
    ask();
    EXPECT_EQ(t().CurrentWork(), WorkKind::Sort);
    t().CancelWork();
    EXPECT_FALSE(t().Working());
    EXPECT_EQ(t().SortField(), nullptr);
    EXPECT_EQ(t().RecNo(), 50);
    EXPECT_EQ(found, (std::vector<std::optional<FindResult>> { std::nullopt }));

    found.clear();
    t().BeginSort(&stepped.Table1Saldo, true);
    ask();
    // Asked again meanwhile: the one asked last is the one made.
    ask();
    EXPECT_EQ(found, (std::vector<std::optional<FindResult>> { std::nullopt }));
    finish();
    atOnce.Table1.SetRecNo(50);
    atOnce.Table1.SetSort(&atOnce.Table1Saldo, true);
    const FindResult expected = atOnce.Table1.Find(atOnce.Table1Concepto, "nube", true);
    EXPECT_EQ(t().SortField(), &stepped.Table1Saldo);
    EXPECT_EQ(found, (std::vector<std::optional<FindResult>> { std::nullopt, expected }));
    EXPECT_EQ(t().RecNo(), atOnce.Table1.RecNo());
}

TEST_F(SteppedDataSetTest, AFilterChangeInStepsShowsTheRowsTheFilterPasses)
{
    const std::string range = "([Fecha] >= '01/03/24') AND [Fecha] <= '31/05/24'";
    for (const bool sorted : { false, true }) {
        SCOPED_TRACE(sorted ? "sorted" : "in the table's order");
        t().StepListings = false;
        for (LedgerTable* l : { &stepped, &atOnce }) {
            l->Table1.SetSort(sorted ? &l->Table1Fecha : nullptr);
            l->Table1.SetFiltered(false);
            l->Table1.SetFilter("");
            l->Table1.SetRecNo(9);
        }
        const Ids before = shown(stepped);
        t().StepListings = true;
        t().SetFilter(range);
        t().SetFiltered(true);
        ASSERT_TRUE(t().Working());
        EXPECT_EQ(shown(stepped), before);
        EXPECT_FALSE(t().Filtered());
        EXPECT_EQ(t().MoveBy(-3), -3);
        if (!sorted) {
            // Each step its own read: a writer that does not wait gets in
            // between two.
            t().ContinueWork();
            SQLite::Database writer(path, SQLite::OPEN_READWRITE);
            writer.setBusyTimeout(0);
            EXPECT_EQ(writer.tryExec("UPDATE vdr SET Debe = 1 WHERE ID = 2"), SQLite::OK)
                << writer.getErrorMsg();
            EXPECT_TRUE(t().Working());
        }
        finish();
        atOnce.Table1.SetFilter(range);
        atOnce.Table1.SetFiltered(true);
        EXPECT_TRUE(t().Filtered());
        EXPECT_EQ(t().Filter(), range);
        EXPECT_EQ(shown(stepped), shown(atOnce));
        EXPECT_LT(shown(stepped).size(), before.size());
        EXPECT_EQ(t().RecNo(), 1);
    }
}

// A filter that passes one entry in hundreds reads the table in steps all
// the same: stopped between two it leaves the rows and the range as they
// were, a writer that does not wait gets in between two, and whole it shows
// what the filter at once shows.
TEST_F(SteppedDataSetTest, AFilterPassingAlmostNothingReadsTheTableInSteps)
{
    const std::string range = "([Fecha] >= '01/03/24') AND [Fecha] <= '31/05/24'";
    const std::string one = "[Concepto] = 'Única'";
    t().SetFilter(range);
    t().SetFiltered(true);
    const Ids before = shown(stepped);
    t().StepListings = true;
    for (const bool stop : { true, false }) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        t().SetFilter(one);
        ASSERT_TRUE(t().Working());
        EXPECT_FALSE(t().ContinueWork());
        {
            SQLite::Database writer(path, SQLite::OPEN_READWRITE);
            writer.setBusyTimeout(0);
            EXPECT_EQ(writer.tryExec("UPDATE vdr SET Debe = 2 WHERE ID = 3"), SQLite::OK)
                << writer.getErrorMsg();
        }
        ASSERT_TRUE(t().Working());
        if (stop) {
            t().CancelWork();
            EXPECT_EQ(t().Filter(), range);
            EXPECT_TRUE(t().Filtered());
            EXPECT_EQ(shown(stepped), before);
            continue;
        }
        EXPECT_GT(finish(), 2);
    }
    atOnce.Table1.SetFilter(one);
    atOnce.Table1.SetFiltered(true);
    EXPECT_EQ(t().Filter(), one);
    EXPECT_EQ(shown(stepped), shown(atOnce));
    EXPECT_EQ(shown(stepped).size(), 1U);
}

// Another program's commit during a sort shows once the sort is whole,
// sorted anew in steps as well, the rows then in the engine's order of the
// file as it now is and the current entry kept.
TEST_F(SteppedDataSetTest, AnotherProgramsCommitWaitsForTheSort)
{
    t().BeginSort(&stepped.Table1Saldo, true);
    {
        // A writer that waits out the sort's read of the file.
        SQLite::Database other(path, SQLite::OPEN_READWRITE);
        other.setBusyTimeout(10000);
        other.exec("UPDATE vdr SET Haber = 1000 WHERE ID = 5; DELETE FROM vdr WHERE ID = 7;"
                   " INSERT INTO vdr (Fecha, Concepto, Debe) VALUES ('2024-05-05', 'Otra', 0.4)");
    }
    ASSERT_TRUE(t().ChangedElsewhere());
    EXPECT_FALSE(t().FollowChange());
    finish();
    t().SetRecNo(100);
    const std::int64_t entry = current(stepped);
    // Sorted anew in steps too, the rows as they were meanwhile.
    t().StepListings = true;
    const Ids before = shown(stepped);
    ASSERT_TRUE(t().FollowChange());
    EXPECT_TRUE(t().Working());
    EXPECT_EQ(shown(stepped), before);
    finish();
    EXPECT_FALSE(t().ChangedElsewhere());
    const Ids rows = shown(stepped);
    EXPECT_EQ(rows, engineOrder({ { { kHaber, 1 }, { kDebe, -1 } }, true }));
    EXPECT_EQ(rows.front(), 5);
    EXPECT_EQ(current(stepped), entry);
}

} // namespace
