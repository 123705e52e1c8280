// Finding an entry by its Concepto: the folding of case and accents, the
// engine's search among the rows a filter passes, values other programs
// stored, and going round the rows in the order they are shown.

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/FilterClause.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/RowSearch.h"
#include "ledger/LedgerTable.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

TEST(Find, FoldsCaseAndAccents)
{
    struct Case {
        const char* text;
        const char* folded;
    };
    const Case cases[] = {
        { "Café", "cafe" },
        { "CAFÉ con LECHE", "cafe con leche" },
        { "cafe\u0301", "cafe" }, // the accent written apart
        { "ÁÉÍÓÚÜ àèìòùü", "aeiouu aeiouu" },
        { "Ñandú", "ñandu" }, // ñ is a letter of its own
        { "An\u0303o", "año" },
        { "Straße", "strasse" },
        { "Æsop Œuvre", "aesop oeuvre" },
        { "Łódź Čeština", "lodz cestina" },
        { "ΑΘΗΝΑ МОСКВА Ёж", "αθηνα москва ёж" },
        { "3 × 4 ÷ 2", "3 × 4 ÷ 2" },
        { "\xC3 roto \xFF", "\xC3 roto \xFF" }, // no UTF-8: kept
        { "", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text;
    }
}

FilterClause clauseOf(std::string_view text)
{
    FilterContext c;
    c.fields = {
        { "Fecha", "Fecha", FieldKind::Date },
        { "Concepto", "Concepto", FieldKind::String, 80 },
    };
    c.formats = SpanishSettings();
    c.currentYear = 2026;
    return MakeFilterClause(FilterExpression::Parse(text), c);
}

class RowSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path,
            {
                Entry("2024-01-05", "Café del bar", 3.0, std::nullopt), // 1
                Entry("2024-01-20", "Seguro del coche", 400.0, std::nullopt), // 2
                Entry("2024-02-03", "CAFETERÍA", 2.5, std::nullopt), // 3
                Entry("2024-02-10", "Nómina", std::nullopt, 1500.0), // 4
                Entry("2024-03-01", "cafe\u0301 solo", 1.2, std::nullopt), // 5
                Entry("2024-03-15", "seguro de hogar", 250.0, std::nullopt), // 6
            });
        db.emplace(path, SQLite::OPEN_READWRITE);
    }

    std::vector<std::int64_t> all(std::string_view text, const FilterClause* filter = nullptr)
    {
        RowSearch s(db->getHandle(), path, "vdr", "Concepto", 80, text, filter);
        return s.All();
    }

    TempDir dir;
    std::string path;
    std::optional<SQLite::Database> db;
};

TEST_F(RowSearchTest, FindsEveryFoldedForm)
{
    using Ids = std::vector<std::int64_t>;
    EXPECT_EQ(all("cafe"), (Ids { 1, 3, 5 }));
    EXPECT_EQ(all("CAFÉ"), (Ids { 1, 3, 5 }));
    EXPECT_EQ(all("café "), (Ids { 1, 5 }));
    EXPECT_EQ(all("teria"), (Ids { 3 }));
    EXPECT_EQ(all("SEGURO"), (Ids { 2, 6 }));
    EXPECT_EQ(all("nomina"), (Ids { 4 }));
    EXPECT_EQ(all("alquiler"), Ids {});
    // Nothing to look for finds nothing, rather than every row.
    EXPECT_EQ(all(""), Ids {});
    // LIKE's wildcards and quotes are text like any other.
    EXPECT_EQ(all("%"), Ids {});
    EXPECT_EQ(all("_"), Ids {});
    EXPECT_EQ(all("' OR 1=1 --"), Ids {});
}

TEST_F(RowSearchTest, StepsByRowidBothWays)
{
    RowSearch s(db->getHandle(), path, "vdr", "Concepto", 80, "seguro", nullptr);
    EXPECT_EQ(s.Adjacent(INT64_MIN, true), 2);
    EXPECT_EQ(s.Adjacent(2, true), 6);
    EXPECT_EQ(s.Adjacent(6, true), std::nullopt);
    EXPECT_EQ(s.Adjacent(INT64_MAX, false), 6);
    EXPECT_EQ(s.Adjacent(6, false), 2);
    EXPECT_EQ(s.Adjacent(2, false), std::nullopt);
}

TEST_F(RowSearchTest, KeepsToTheRowsTheFilterPasses)
{
    const FilterClause february = clauseOf("([Fecha] >= '01/02/24') AND [Fecha] <= '29/02/24'");
    EXPECT_EQ(all("cafe", &february), (std::vector<std::int64_t> { 3 }));
    RowSearch s(db->getHandle(), path, "vdr", "Concepto", 80, "cafe", &february);
    EXPECT_EQ(s.Adjacent(INT64_MIN, true), 3);
    EXPECT_EQ(s.Adjacent(3, true), std::nullopt);
    EXPECT_EQ(s.Adjacent(INT64_MAX, false), 3);
}

TEST_F(RowSearchTest, ReadsOtherProgramsValuesAsTheFieldShowsThem)
{
    // A number where text belongs reads as its digits; text past the
    // field's 80 characters is not shown, so it is not found; a date no
    // field reads passes no filter, though its text would compare as in range.
    db->exec("INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-05', 12345)");
    db->exec("INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-06', '" + std::string(80, 'x')
        + "seguro')");
    db->exec("INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-07 tarde', 'seguro raro')");
    db->exec("INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-02-08', NULL)");
    using Ids = std::vector<std::int64_t>;
    EXPECT_EQ(all("234"), (Ids { 7 }));
    EXPECT_EQ(all("seguro"), (Ids { 2, 6, 9 }));
    const FilterClause february = clauseOf("([Fecha] >= '01/02/24') AND [Fecha] <= '29/02/24'");
    EXPECT_EQ(all("seguro", &february), Ids {});
    RowSearch s(db->getHandle(), path, "vdr", "Concepto", 80, "seguro", &february);
    EXPECT_EQ(s.Adjacent(INT64_MIN, true), std::nullopt);
    EXPECT_EQ(s.Adjacent(INT64_MAX, false), std::nullopt);
}

TEST_F(RowSearchTest, EngineFailureCarriesItsText)
{
    // Another program holds the file exclusively: the search cannot read it.
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    db->exec("PRAGMA busy_timeout = 0");
    try {
        RowSearch s(db->getHandle(), path, "vdr", "Concepto", 80, "seguro", nullptr);
        s.Adjacent(INT64_MIN, true);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, 39), "The table is locked by another program.");
    }
}

class DataSetFindTest : public RowSearchTest {
protected:
    void SetUp() override
    {
        RowSearchTest::SetUp();
        t().TableName = path;
        t().SetFormatSettings(SpanishSettings());
        t().SetClock([] { return EncodeDate(2026, 12, 22); });
        t().Open();
    }

    TTable& t() { return ledger.Table1; }
    std::string concepto() { return ledger.Table1Concepto.AsString(); }

    // What each search found, and where the data set is then.
    std::vector<std::string> run(const char* text, bool forward, int times)
    {
        std::vector<std::string> seen;
        for (int i = 0; i < times; ++i) {
            const FindResult r = t().Find(ledger.Table1Concepto, text, forward);
            seen.push_back(std::string(r == FindResult::NotFound ? "none "
                                   : r == FindResult::Found      ? ""
                                                                 : "round ")
                + std::to_string(t().RecNo()) + " " + concepto());
        }
        return seen;
    }

    LedgerTable ledger;
};

TEST_F(DataSetFindTest, StepsFromTheCurrentRowAndGoesRound)
{
    using Seen = std::vector<std::string>;
    EXPECT_EQ(run("CAFE", true, 4),
        (Seen { "3 CAFETERÍA", "5 cafe\u0301 solo", "round 1 Café del bar", "3 CAFETERÍA" }));
    EXPECT_EQ(run("cafe", false, 3),
        (Seen { "1 Café del bar", "round 5 cafe\u0301 solo", "3 CAFETERÍA" }));
    // The only match found from itself, after going round.
    t().SetRecNo(4);
    EXPECT_EQ(run("nómina", true, 1), (Seen { "round 4 Nómina" }));
    // Nothing found, or nothing asked: the current row stays.
    EXPECT_EQ(run("alquiler", true, 1), (Seen { "none 4 Nómina" }));
    EXPECT_EQ(run("", false, 1), (Seen { "none 4 Nómina" }));
}

TEST_F(DataSetFindTest, SearchesOnlyTheRowsTheFilterPresents)
{
    t().SetFilter("([Fecha] >= '01/02/24') AND [Fecha] <= '31/03/24'");
    t().SetFiltered(true);
    using Seen = std::vector<std::string>;
    EXPECT_EQ(run("seguro", true, 2), (Seen { "4 seguro de hogar", "round 4 seguro de hogar" }));
    EXPECT_EQ(run("café", true, 2), (Seen { "round 1 CAFETERÍA", "3 cafe\u0301 solo" }));
    t().SetFiltered(false);
    EXPECT_EQ(run("seguro", true, 1), (Seen { "2 Seguro del coche" }));
}

TEST_F(DataSetFindTest, SavesThePendingEntryBeforeMoving)
{
    t().Edit();
    ledger.Table1Concepto.SetAsString("Seguro de vida");
    EXPECT_EQ(t().Find(ledger.Table1Concepto, "seguro", true), FindResult::Found);
    EXPECT_EQ(t().State(), DataSetState::Browse);
    EXPECT_EQ(t().RecNo(), 2);
    SQLite::Database check(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(
        check.execAndGet("SELECT Concepto FROM vdr WHERE ID = 1").getString(), "Seguro de vida");
    // A new entry untouched is dropped as by any move.
    t().Insert();
    EXPECT_EQ(t().Find(ledger.Table1Concepto, "seguro", true), FindResult::Found);
    EXPECT_EQ(t().RecordCount(), 6);
}

TEST(Find, GoesRoundTheShownOrderOnce)
{
    // Rows shown in some order other than their rowids'.
    const std::vector<std::int64_t> order { 40, 10, 30, 20, 50 };
    struct Case {
        std::vector<std::int64_t> matches; // ascending
        std::ptrdiff_t from;
        bool forward;
        std::optional<std::size_t> position;
        bool wrapped;
    };
    const Case cases[] = {
        { { 20, 30 }, 0, true, 2, false },
        { { 20, 30 }, 2, true, 3, false },
        { { 20, 30 }, 3, true, 2, true },
        { { 20, 30 }, 3, false, 2, false },
        { { 20, 30 }, 2, false, 3, true },
        { { 40 }, 0, true, 0, true }, // the only match is the current row
        { { 40 }, 0, false, 0, true },
        { { 50 }, -1, true, 4, false }, // no current row
        { { 40 }, 5, false, 0, false },
        { { 60 }, 2, true, std::nullopt, false }, // not among the rows shown
        { {}, 2, true, std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << "from " << c.from << (c.forward ? " forward" : " back"));
        const auto found = FindInOrder(order, c.matches, c.from, c.forward);
        ASSERT_EQ(found.has_value(), c.position.has_value());
        if (found) {
            EXPECT_EQ(found->position, *c.position);
            EXPECT_EQ(found->wrapped, c.wrapped);
        }
    }
    EXPECT_EQ(FindInOrder({}, { 1 }, -1, true), std::nullopt);
}

} // namespace
