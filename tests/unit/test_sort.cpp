// The order rows are presented in when sorted by a column: ties in the
// table's order both ways, empty values first when rising, text folded for
// case and accents with ñ in its Spanish place, a balance by its value in
// ten-thousandths, values only another program stores sorted as the empty
// value their field shows, and the filter.

#include <gtest/gtest.h>

#include "LedgerFilterFields.h"
#include "LedgerTestFiles.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/RowOrder.h"
#include "ledger/LedgerTable.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

class SortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path);
        db.emplace(path, SQLite::OPEN_READWRITE);
        // rowid: Fecha, Concepto, Debe, Haber; Saldo is Haber - Debe.
        db->exec("INSERT INTO vdr (Fecha, Concepto, Debe, Haber) VALUES"
                 " ('2024-03-01', 'banco', 10, NULL)," // 1: -10
                 " ('2024-01-01', 'Ñu', NULL, 5)," // 2: 5
                 " (NULL, 'Café', 2, 2)," // 3: 0
                 " ('2024-01-01', NULL, 'doce', 1)," // 4: 1, Debe no amount
                 " ('1.1.2024', 'nube', 0.3, NULL)," // 5: -0.3, Fecha no date
                 " ('2024-03-01', 'BANCO', 0.1 + 0.2, NULL)," // 6: -0.30000000000000004
                 " ('2024-02-01', 'cafe', NULL, NULL)," // 7: 0
                 " ('2024-02-02', 'oso', NULL, 0)"); // 8: 0
    }

    std::vector<std::int64_t> ordered(const RowOrder& order, const FilterClause* filter = nullptr)
    {
        return LoadOrderedRowIds(db->getHandle(), path, "vdr", order, filter);
    }

    TempDir dir;
    std::string path;
    std::optional<SQLite::Database> db;
};

TEST_F(SortTest, EachColumnBothWaysWithTiesInTableOrder)
{
    using Ids = std::vector<std::int64_t>;
    const std::vector<SortTerm> saldo { { kHaber, 1 }, { kDebe, -1 } };
    struct Case {
        const char* name;
        std::vector<SortTerm> terms;
        bool descending;
        Ids rows;
    };
    const Case cases[] = {
        { "table order", {}, false, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "Fecha", { { kFecha } }, false, { 3, 5, 2, 4, 7, 8, 1, 6 } },
        { "Fecha falling", { { kFecha } }, true, { 1, 6, 8, 7, 2, 4, 3, 5 } },
        { "Concepto", { { kConcepto } }, false, { 4, 1, 6, 3, 7, 5, 2, 8 } },
        { "Concepto falling", { { kConcepto } }, true, { 8, 2, 5, 3, 7, 1, 6, 4 } },
        { "Debe", { { kDebe } }, false, { 2, 4, 7, 8, 5, 6, 3, 1 } },
        { "Haber", { { kHaber } }, true, { 2, 3, 4, 8, 1, 5, 6, 7 } },
        { "Saldo", saldo, false, { 1, 5, 6, 3, 7, 8, 4, 2 } },
        { "Saldo falling", saldo, true, { 2, 4, 3, 7, 8, 5, 6, 1 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ordered({ c.terms, c.descending }), c.rows) << c.name;
        if (c.terms.empty()) {
            continue;
        }
        // Each row, taken out, is placed back where the engine sorts it.
        RowPlacement placement(db->getHandle(), path, "vdr", { c.terms, c.descending });
        for (std::size_t at = 0; at < c.rows.size(); ++at) {
            Ids others = c.rows;
            others.erase(others.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_EQ(placement.Position(others, c.rows[at]), at)
                << c.name << " row " << c.rows[at];
        }
    }
}

TEST_F(SortTest, KeepsToTheRowsTheFilterPasses)
{
    FilterContext context;
    context.fields = { { "Fecha", "Fecha", FieldKind::Date } };
    context.formats = SpanishSettings();
    context.currentYear = 2026;
    const FilterClause filter = MakeFilterClause(
        FilterExpression::Parse("([Fecha] >= '01/01/24') AND [Fecha] <= '29/02/24'"), context);
    EXPECT_EQ(
        ordered({ { { kConcepto } }, false }, &filter), (std::vector<std::int64_t> { 4, 7, 2, 8 }));
    EXPECT_EQ(ordered({ {}, false }, &filter), (std::vector<std::int64_t> { 2, 4, 7, 8 }));
}

// The data set presenting the rows sorted, as a click on a column title asks.
class DataSetSortTest : public SortTest {
protected:
    void SetUp() override
    {
        SortTest::SetUp();
        t().TableName = path;
        t().SetFormatSettings(SpanishSettings());
        t().SetClock([] { return EncodeDate(2026, 12, 22); });
        t().Open();
    }

    TTable& t() { return ledger.Table1; }

    std::vector<std::int64_t> shown()
    {
        std::vector<std::int64_t> ids;
        for (int r = 0; r < t().RowCount(); ++r) {
            t().ReadRow(r, [&] { ids.push_back(ledger.Table1ID.AsInteger()); });
        }
        return ids;
    }
    std::int64_t current() { return ledger.Table1ID.AsInteger(); }

    LedgerTable ledger;
};

TEST_F(DataSetSortTest, PresentsTheRowsInTheOrderAndKeepsTheCurrentEntry)
{
    using Ids = std::vector<std::int64_t>;
    t().SetRecNo(4);
    t().SetSort(&ledger.Table1Fecha);
    EXPECT_EQ(shown(), (Ids { 3, 5, 2, 4, 7, 8, 1, 6 }));
    EXPECT_EQ(current(), 4);
    EXPECT_EQ(t().RecNo(), 4);
    t().SetSort(&ledger.Table1Saldo, true);
    EXPECT_EQ(shown(), (Ids { 2, 4, 3, 7, 8, 5, 6, 1 }));
    EXPECT_EQ(t().SortField(), &ledger.Table1Saldo);
    EXPECT_TRUE(t().SortDescending());
    t().SetSort(nullptr);
    EXPECT_EQ(shown(), (Ids { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(current(), 4);
    // Only a field with a value of its own, or a calculated one that says
    // what orders it, can sort the rows.
    TCurrencyField other { "Otro" };
    other.Calculated = true;
    EXPECT_THROW(t().SetSort(&other), EDatabaseError);
    EXPECT_EQ(t().SortField(), nullptr);
}

TEST_F(DataSetSortTest, OutlivesFilterChanges)
{
    using Ids = std::vector<std::int64_t>;
    t().SetSort(&ledger.Table1Concepto, true);
    t().SetFilter("([Fecha] >= '01/01/24') AND [Fecha] <= '29/02/24'");
    t().SetFiltered(true);
    EXPECT_EQ(shown(), (Ids { 8, 2, 7, 4 }));
    t().SetFiltered(false);
    EXPECT_EQ(shown(), (Ids { 8, 2, 5, 3, 7, 1, 6, 4 }));
    t().Close();
    t().Open();
    EXPECT_EQ(t().SortField(), nullptr);
    EXPECT_EQ(shown(), (Ids { 1, 2, 3, 4, 5, 6, 7, 8 }));
}

TEST_F(DataSetSortTest, ASavedEntryTakesItsPlaceAndStaysCurrent)
{
    using Ids = std::vector<std::int64_t>;
    t().SetSort(&ledger.Table1Fecha);
    t().SetRecNo(7); // 1, 2024-03-01
    t().Edit();
    ledger.Table1Fecha.SetText("15/01/24");
    t().Post();
    EXPECT_EQ(shown(), (Ids { 3, 5, 2, 4, 1, 7, 8, 6 }));
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(t().RecNo(), 5);
    // A new entry too, inserted wherever the cursor was.
    t().First();
    t().Insert();
    ledger.Table1Fecha.SetText("01/02/24");
    ledger.Table1Concepto.SetAsString("Nueva");
    t().Post();
    // Its date's other entry is older: the tie goes in the table's order.
    EXPECT_EQ(shown(), (Ids { 3, 5, 2, 4, 1, 7, 9, 8, 6 }));
    EXPECT_EQ(current(), 9);
    // Clicking another row after a change: the entry clicked becomes
    // current, wherever the saved one went.
    t().Edit();
    ledger.Table1Fecha.SetText("01/01/20");
    t().MoveToRow(7); // 8, below the entry saved
    EXPECT_EQ(shown(), (Ids { 3, 5, 9, 2, 4, 1, 7, 8, 6 }));
    EXPECT_EQ(current(), 8);
    // Taken back, it goes back to its place.
    t().Undo();
    EXPECT_EQ(shown(), (Ids { 3, 5, 2, 4, 1, 7, 9, 8, 6 }));
    EXPECT_EQ(current(), 9);
}

TEST_F(DataSetSortTest, FindFollowsTheOrderShown)
{
    t().SetSort(&ledger.Table1Concepto, true);
    t().First(); // 8 oso
    std::vector<std::int64_t> found;
    for (int i = 0; i < 3; ++i) {
        t().Find(ledger.Table1Concepto, "banco", true);
        found.push_back(current());
    }
    EXPECT_EQ(found, (std::vector<std::int64_t> { 1, 6, 1 }));
    // Backwards from "banco": "cafe", "Café", then round.
    EXPECT_EQ(t().Find(ledger.Table1Concepto, "cafe", false), FindResult::Found);
    EXPECT_EQ(current(), 7);
    EXPECT_EQ(t().Find(ledger.Table1Concepto, "cafe", false), FindResult::Found);
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(t().Find(ledger.Table1Concepto, "cafe", false), FindResult::FoundAfterWrapping);
    EXPECT_EQ(current(), 7);
}

TEST_F(DataSetSortTest, AnotherProgramsChangesTakeTheirPlaces)
{
    using Ids = std::vector<std::int64_t>;
    t().SetSort(&ledger.Table1Fecha);
    t().SetRecNo(6); // 8
    db->exec("UPDATE vdr SET Fecha = '2023-12-31' WHERE rowid = 1;"
             "INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-01', 'Otra');"
             "DELETE FROM vdr WHERE rowid = 7");
    ASSERT_TRUE(t().ChangedElsewhere());
    ASSERT_TRUE(t().RefreshRows());
    EXPECT_EQ(shown(), (Ids { 3, 5, 1, 2, 4, 9, 8, 6 }));
    EXPECT_EQ(current(), 8);
}

} // namespace
