// The filter language, its SQL form, and the data set's filter properties
// against temporary ledger files.

#include <algorithm>

#include <gtest/gtest.h>

#include "LedgerFilterFields.h"
#include "LedgerTestFiles.h"
#include "filter/DateRangeFilter.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/FilterClause.h"
#include "platform/db/FilterExpression.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Supplies what the filter text itself does not carry. The column is deliberately spelled haber,
// so that a clause shows the column's spelling and not the one typed in the filter. The year 2026
// is what turns a two-digit 99 into 2099 here, unlike in the data set tests below, whose clock
// stands in 1999.
FilterContext ledgerContext(bool caseInsensitive = false)
{
    FilterContext c;
    c.fields = LedgerFilterFields("haber");
    c.formats = SpanishSettings();
    c.currentYear = 2026;
    c.caseInsensitive = caseInsensitive;
    return c;
}

// Parse sees the text alone, while the fields, formats and year enter with MakeFilterClause.
// Errors of syntax and errors of unknown fields or unreadable constants therefore all surface
// through this one call.
FilterClause clauseOf(std::string_view text, bool caseInsensitive = false)
{
    return MakeFilterClause(FilterExpression::Parse(text), ledgerContext(caseInsensitive));
}

// The parameters are listed in the order of their numbers, the first being ?1. Each is written
// with the type it should be bound as: dates as ISO text, amounts as doubles and the ID as a
// 64-bit integer.
struct Accepted {
    const char* text;
    const char* where;
    std::vector<FieldValue> params;
};

// A constant is converted by the kind of the field it is compared with: with Spanish settings
// '12,5' against Debe is bound as 12.5, and '10' against ID as an integer. NOT disappears from the
// SQL by turning the comparisons round, so NOT (a < b OR c = d) comes out as a >= b AND c <> d,
// and a double NOT cancels out.
TEST(FilterLanguage, AcceptedTextsBecomeClausesWithBoundConstants)
{
    const Accepted cases[] = {
        // The rebuild's own shape; a two-digit year lies in the current century.
        { "([Fecha] >= '01/03/99') AND [Fecha] <= '31/03/99'",
            R"((("Fecha" >= ?1) AND ("Fecha" <= ?2)))",
            { std::string("2099-03-01"), std::string("2099-03-31") } },
        { "([Fecha] >= '01/03/1999') AND [Fecha] <= '31/03/1999'",
            R"((("Fecha" >= ?1) AND ("Fecha" <= ?2)))",
            { std::string("1999-03-01"), std::string("1999-03-31") } },
        // Names in any case, written as the column is spelled; keywords in any case.
        { "[fecha] = '5/3/2024' or [HABER]<>'0'", R"((("Fecha" = ?1) OR ("haber" <> ?2)))",
            { std::string("2024-03-05"), 0.0 } },
        // NOT reaches the comparisons, so an empty field never passes through it.
        { "NOT ([Fecha] < '1/1/2000' OR [Concepto] = 'a')",
            R"((("Fecha" >= ?1) AND ("Concepto" <> ?2)))",
            { std::string("2000-01-01"), std::string("a") } },
        { "not not [Debe] > '12,5'", R"(("Debe" > ?1))", { 12.5 } },
        // A constant on the left takes the kind of the field on the right.
        { "'10' < [ID]", R"((?1 < "ID"))", { std::int64_t { 10 } } },
        { "[Debe] <= [Haber]", R"(("Debe" <= "haber"))", {} },
        // A doubled quote is one quote of the constant, which stays a parameter.
        { "[Concepto] = 'x'' OR ''1''=''1'", R"(("Concepto" = ?1))",
            { std::string("x' OR '1'='1") } },
        { "[Concepto]='\"; DROP TABLE vdr; --'", R"(("Concepto" = ?1))",
            { std::string("\"; DROP TABLE vdr; --") } },
        { "[Concepto] = ''", R"(("Concepto" = ?1))", { std::string() } },
        { "\t([Concepto]>='b')\n", R"(("Concepto" >= ?1))", { std::string("b") } },
        { "", "", {} },
        { "   ", "", {} },
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.text);
        const FilterClause clause = clauseOf(c.text);
        // A blank text yields an empty clause without parameters, which stands for no restriction,
        // and a comparison of two fields yields a clause that binds nothing.
        EXPECT_EQ(clause.where, c.where);
        EXPECT_EQ(clause.params, c.params);
    }
}

struct Refused {
    std::string text;
    std::string message;
};

// Positions start at 1, and something missing at the end is reported one past the last character:
// the unclosed parenthesis in a text of 20 characters is expected at 21. In the nesting case it is
// the sixty-fifth parenthesis that is refused. A constant its field cannot read is quoted in the
// message, without a position.
TEST(FilterLanguage, RefusedTextsSayWhereAndWhy)
{
    const Refused cases[] = {
        { "[Fechas] = '1/1/2000'",
            "Filter expression error at position 1: field 'Fechas' not found" },
        // A calculated field has no column to compare.
        { "[Saldo] > '0'", "Filter expression error at position 1: field 'Saldo' not found" },
        // A name cannot smuggle SQL either: it must be one of the columns.
        { "[Fecha\" OR 1=1 --] = 'x'",
            "Filter expression error at position 1: field 'Fecha\" OR 1=1 --' not found" },
        { "[Fecha] = '1/1/2000", "Filter expression error at position 11: missing closing quote" },
        { "[Fecha = '1/1/2000'", "Filter expression error at position 1: missing ']'" },
        { "[] = '1'", "Filter expression error at position 1: empty field name" },
        { "[Fecha] >= '1/3/99' x", "Filter expression error at position 21: unexpected text 'x'" },
        { "[Fecha] >= '1/3/99') AND [Fecha] <= '1/4/99'",
            "Filter expression error at position 20: unexpected text ')'" },
        { "([Fecha] >= '1/3/99'", "Filter expression error at position 21: ')' expected" },
        { "[Fecha] == '1/3/99'",
            "Filter expression error at position 10: field name or constant expected" },
        { "[Fecha] ! '1/3/99'",
            "Filter expression error at position 9: comparison operator expected" },
        { "[Fecha] LIKE '1/3/99'",
            "Filter expression error at position 9: comparison operator expected" },
        { "[Fecha] >= '1/3/99' AND",
            "Filter expression error at position 24: field name or constant expected" },
        { "[Fecha] >= 1",
            "Filter expression error at position 12: field name or constant expected" },
        { "'a' = 'b'", "Filter expression error at position 1: a comparison needs a field" },
        // Positions count characters, not bytes.
        { "[Concepto] = 'ñó' y", "Filter expression error at position 19: unexpected text 'y'" },
        { std::string(65, '(') + "[ID] = '1'" + std::string(65, ')'),
            "Filter expression error at position 65: nested too deeply" },
        // Constants are read by their field's text rules.
        { "[Fecha] >= '31/02/99'", "'31/02/99' is not a valid date" },
        { "[Fecha] >= '1/3/99 10:00'", "'1/3/99 10:00' is not a valid date" },
        { "[Fecha] >= '' OR 1=1 --'",
            "Filter expression error at position 18: field name or constant expected" },
        { "[Fecha] >= ''' OR 1=1 --'", "'' OR 1=1 --' is not a valid date" },
        { "[Debe] > '12.5'", "'12.5' is not a valid floating point value for field 'Debe'" },
        { "[ID] = '1 OR 1'", "'1 OR 1' is not a valid integer value for field 'ID'" },
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            clauseOf(c.text);
            // Without this, a text that is wrongly accepted would throw nothing and the case would
            // pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// The first comparison is written before the loop and the loop adds kMaxComparisons - 1 more, so
// the text sits exactly on the limit and must still be accepted. Each comparison holds one
// constant, which makes the parameter count the comparison count. One more is then refused.
TEST(FilterLanguage, ComparisonsBeyondTheLimitAreRefused)
{
    std::string text = "[ID] = '0'";
    for (int i = 1; i < FilterExpression::kMaxComparisons; ++i) {
        text += " OR [ID] = '" + std::to_string(i) + "'";
    }
    EXPECT_EQ(clauseOf(text).params.size(), std::size_t(FilterExpression::kMaxComparisons));
    try {
        clauseOf(text + " OR [ID] = '1'");
        ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("too many comparisons"), std::string::npos);
    }
}

// NOT covers just the comparison next to it, so < turns into >= while AND and the second
// comparison stay as written. The exact form has the same shape and the same parameter, but wraps
// each column in vandrel_field. The column list names Fecha once, though the text uses it twice,
// in the order of first use.
TEST(FilterLanguage, TheExactFormReadsEachColumnAsItsFieldDoes)
{
    const FilterClause clause = clauseOf("NOT [Fecha] < '1/3/99' AND [Concepto] <> [Fecha]");
    EXPECT_EQ(clause.where, R"((("Fecha" >= ?1) AND ("Concepto" <> "Fecha")))");
    EXPECT_EQ(clause.exactWhere,
        R"(((vandrel_field("Fecha", 2, 0) >= ?1) AND )"
        R"((vandrel_field("Concepto", 3, 0) <> vandrel_field("Fecha", 2, 0))))");
    EXPECT_EQ(clause.columns,
        (std::vector<FilterColumn> {
            { "Fecha", FieldKind::Date, 0 }, { "Concepto", FieldKind::String, 0 } }));
}

// The date comparison gets no collation even though its parameter is text as well; the field's
// kind decides. SQLite's NOCASE folds the 26 ASCII letters alone, so accented letters keep their
// case.
TEST(FilterLanguage, CaseInsensitiveConcernsTextComparisonsOnly)
{
    EXPECT_EQ(clauseOf("[Concepto] = 'a' AND [Fecha] = '1/1/24'", true).where,
        R"((("Concepto" = ?1 COLLATE NOCASE) AND ("Fecha" = ?2)))");
}

// Whatever the short date format writes, the range's text reads back as
// exactly the pickers' days: two-digit years, month names, days before 1900.
TEST(DateRangeFilterText, BoundsReadBackAsTheSameDays)
{
    // These formats strain the quoting as well as the dates. Two of them hold a two-digit year,
    // others write month names or literal words, one separates with the very quote that ends a
    // filter constant, and the last is empty.
    const std::pair<const char*, const char*> formats[] = {
        { "dd/mm/yy", "/" },
        { "m/d/yy", "/" },
        { "yyyy/mm/dd", "-" },
        { "d/mmm/yy", "." },
        { "dddd, d' de 'mmmm' de 'yyyy", " " },
        { "dd/mm/yyyy", "'" },
        { "", "" },
    };
    // The days sit at the edges: the year 100, both sides of the last day of 1899, two years that
    // share the digits 99, and 14 December 9999, whose upper bound 17 days later is the last day
    // with a four-digit year.
    const TDateTime days[] = {
        EncodeDate(100, 1, 1),
        EncodeDate(1850, 6, 15),
        EncodeDate(1899, 12, 30),
        EncodeDate(1899, 12, 31),
        EncodeDate(1999, 6, 15),
        EncodeDate(2099, 6, 15),
        EncodeDate(9999, 12, 14),
    };
    for (const auto& [format, separator] : formats) {
        FormatSettings fs = SpanishSettings();
        fs.ShortDateFormat = format;
        fs.DateSeparator = separator;
        FilterContext context = ledgerContext();
        context.formats = fs;
        for (const TDateTime lower : days) {
            const TDateTime upper = lower + 17;
            const std::string text = DateRangeFilterText(lower, upper, fs);
            SCOPED_TRACE(text);
            EXPECT_TRUE(text.starts_with("([Fecha] >= '"));
            const FilterClause clause = MakeFilterClause(FilterExpression::Parse(text), context);
            // The context's year is 2026, so a bound written with a two-digit year would bring
            // 1999 back as 2099. The round trip holds because the bound text carries all four
            // digits, as the literal expectations below show for the Spanish format and for
            // m/d/yy.
            EXPECT_EQ(
                clause.params, (std::vector<FieldValue> { ToIsoDate(lower), ToIsoDate(upper) }));
        }
    }
    FormatSettings spanish = SpanishSettings();
    EXPECT_EQ(DateRangeFilterText(EncodeDate(1999, 3, 1), EncodeDate(1999, 3, 31), spanish),
        "([Fecha] >= '01/03/1999') AND [Fecha] <= '31/03/1999'");
    spanish.ShortDateFormat = "m/d/yy";
    EXPECT_EQ(FilterBoundText(EncodeDate(1899, 12, 30), spanish), "12/30/1899");
}

// --- the data set's filter ---------------------------------------------------------------------

class FilterTest : public ::testing::Test {
protected:
    // The entries cover the edges of March 1999: the day before, both ends, the middle and the day
    // after, plus one without a date. The name, the formats and the clock are set before Open. The
    // clock makes a two-digit 99 mean 1999, and the tests rely on that in their filter texts.
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path,
            {
                Entry("1999-02-28", "Antes", 1.0, std::nullopt),
                Entry("1999-03-01", "Primero de marzo", 2.0, std::nullopt),
                Entry(nullptr, "Sin fecha", 3.0, std::nullopt),
                Entry("1999-03-15", "Mediados", std::nullopt, 40.0),
                Entry("1999-03-31", "Fin de marzo", 5.0, 8.0),
                Entry("1999-04-01", "Abril", 6.0, std::nullopt),
            });
        ledger = std::make_unique<LedgerTable>();
        ledger->Table1.TableName = path;
        ledger->Table1.SetFormatSettings(SpanishSettings());
        ledger->Table1.SetClock([] { return EncodeDate(1999, 12, 22); });
        ledger->Table1.Open();
    }

    TTable& t() { return ledger->Table1; }

    // The entries presented, by Concepto, from the first to the last.
    std::vector<std::string> shown()
    {
        // The rows are read through ReadRow, which lets the fields show another row for the length
        // of the callback. The current entry does not move: a test below stands on record 4, calls
        // this and finds itself still on 4.
        std::vector<std::string> out;
        for (int row = 0; row < t().RowCount(); ++row) {
            t().ReadRow(row, [&] { out.push_back(ledger->Table1Concepto.AsString()); });
        }
        return out;
    }

    std::string current() { return ledger->Table1Concepto.AsString(); }

    // Both bounds belong to the range. Sin fecha is absent from kMarchRows although it lies
    // between March entries in the file, because an empty date satisfies neither comparison.
    static constexpr const char* kMarch = "([Fecha] >= '01/03/99') AND [Fecha] <= '31/03/99'";
    const std::vector<std::string> kAll { "Antes", "Primero de marzo", "Sin fecha", "Mediados",
        "Fin de marzo", "Abril" };
    const std::vector<std::string> kMarchRows { "Primero de marzo", "Mediados", "Fin de marzo" };

    // Members are destroyed in reverse order, so the table goes before the directory that holds
    // its file. Moving ledger above dir would turn that round.
    TempDir dir;
    std::string path;
    std::unique_ptr<LedgerTable> ledger;
};

TEST_F(FilterTest, FilteringShowsOnlyTheRangeWithBothEndsIncluded)
{
    EXPECT_EQ(t().Filter(), "");
    EXPECT_FALSE(t().Filtered());
    EXPECT_EQ(t().FilterOptions(), TFilterOptions {});

    // Held while filtering is off; the rows stay as they are.
    t().SetRecNo(4);
    t().SetFilter(kMarch);
    EXPECT_EQ(t().Filter(), kMarch);
    EXPECT_EQ(shown(), kAll);
    EXPECT_EQ(t().RecNo(), 4);

    t().SetFiltered(true);
    EXPECT_EQ(shown(), kMarchRows);
    EXPECT_EQ(t().RecordCount(), 3);
    EXPECT_EQ(t().RecNo(), 1);
    EXPECT_EQ(current(), "Primero de marzo");
    // Saldo belongs to the single entry, Haber less Debe with an empty amount as zero, held in
    // ten-thousandths. The first March entry has a Debe of 2, hence -20000; the last has 8 - 5 =
    // 3, hence 30000. A running balance would differ here.
    EXPECT_EQ(ledger->Table1Saldo.AsCurrency().value, -20000);
    t().Last();
    EXPECT_EQ(current(), "Fin de marzo");
    EXPECT_EQ(ledger->Table1Saldo.AsCurrency().value, 30000);
    std::vector<std::string> walked;
    for (t().First(); !t().Eof(); t().Next()) {
        walked.push_back(current());
    }
    EXPECT_EQ(walked, kMarchRows);

    // Off shows everything with the first current; on again the same range.
    t().SetFiltered(false);
    EXPECT_EQ(shown(), kAll);
    EXPECT_EQ(current(), "Antes");
    t().SetFiltered(true);
    EXPECT_EQ(shown(), kMarchRows);
}

// Each text replaces the one before while filtering stays on, and the row count and the empty flag
// have to follow at once. In the last case Abril has a large enough Debe but no Haber, so the
// second comparison drops it. Sin fecha gets through the OR by its text alone.
TEST_F(FilterTest, RangesThatHoldOneDayOrNone)
{
    t().SetFiltered(true);
    // No engine filter yet: everything passes, the first entry current.
    EXPECT_EQ(shown(), kAll);
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        { "([Fecha] >= '15/03/99') AND [Fecha] <= '15/03/99'", { "Mediados" } },
        { "([Fecha] >= '31/03/99') AND [Fecha] <= '01/03/99'", {} },
        // An entry with no date passes no comparison, negated or not.
        { "NOT ([Fecha] >= '01/03/99')", { "Antes" } },
        { "[Fecha] <> '01/01/1900'",
            { "Antes", "Primero de marzo", "Mediados", "Fin de marzo", "Abril" } },
        { "[Fecha] = '01/03/99' OR [Concepto] = 'Sin fecha'", { "Primero de marzo", "Sin fecha" } },
        { "[Debe] >= '5' AND [Haber] > '0'", { "Fin de marzo" } },
    };
    for (const auto& [text, rows] : cases) {
        SCOPED_TRACE(text);
        t().SetFilter(text);
        EXPECT_EQ(shown(), rows);
        EXPECT_EQ(t().RecordCount(), static_cast<int>(rows.size()));
        EXPECT_EQ(t().IsEmpty(), rows.empty());
    }
}

// The three texts fail in different ways: a day that does not exist, an unknown field and a
// missing parenthesis. In each of them the first half is valid, so a filter taken over before the
// whole text is accepted would show up in the rows.
TEST_F(FilterTest, ATextThatFailsKeepsTheOldFilter)
{
    t().SetFilter(kMarch);
    t().SetFiltered(true);
    for (const char* bad : { "([Fecha] >= '01/03/99') AND [Fecha] <= '31/02/99'",
             "([Fecha] >= '01/03/99') AND [Fechas] <= '31/03/99'", "([Fecha] >= '01/03/99'" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(t().SetFilter(bad), EDatabaseError);
        EXPECT_EQ(t().Filter(), kMarch);
        EXPECT_EQ(shown(), kMarchRows);
    }
    // The same text again parses nothing and keeps the rows, the first current.
    t().Next();
    t().SetFilter(kMarch);
    EXPECT_EQ(current(), "Primero de marzo");
    EXPECT_EQ(shown(), kMarchRows);
}

// Another program's dates that are no ISO days show as empty, and pass no
// comparison: neither in the plain scan, nor when there are too many of them
// to check one by one.
TEST_F(FilterTest, DatesTheFieldCannotReadPassNoComparison)
{
    // The rows are written past the data set, in shapes its date field does not read. Compared as
    // plain text, '1999-03-15 10:00' would fall between the March bounds, so the text order alone
    // cannot keep it out. The table is then closed and opened again to present them.
    ExecSql(path,
        "INSERT INTO vdr (Fecha, Concepto) VALUES ('1999-03-15 10:00', 'Con hora'), "
        "(36234, 'Número'), ('15/03/1999', 'Barras'), ('1999-02-30', 'Imposible'), "
        "(x'31393939', 'Binario')");
    t().Close();
    t().Open();
    t().SetFiltered(true);
    for (const char* text : { kMarch, "NOT ([Fecha] < '01/03/99' OR [Fecha] > '31/03/99')",
             "[Fecha] <> '01/01/2000'" }) {
        SCOPED_TRACE(text);
        t().SetFilter(text);
        std::vector<std::string> rows = shown();
        // The third filter also admits the dated entries outside March. Taking those two out lets
        // one expectation serve all three texts; for the first two texts there is nothing to
        // remove.
        rows.erase(std::remove(rows.begin(), rows.end(), "Antes"), rows.end());
        rows.erase(std::remove(rows.begin(), rows.end(), "Abril"), rows.end());
        EXPECT_EQ(rows, kMarchRows);
    }
    // Adds a hundred more such dates in one statement, enough to leave the case where they are
    // checked one by one. As text they too would sort inside March.
    ExecSql(path,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
        "INSERT INTO vdr (Fecha, Concepto) SELECT '1999-03-20T00:00', 'Ajeno' FROM n");
    t().SetFilter("");
    t().SetFilter(kMarch);
    EXPECT_EQ(shown(), kMarchRows);
    // A row saved through the data set is placed by the same rule.
    t().Last();
    t().Edit();
    ledger->Table1Concepto.SetText("Fin de marzo, revisado");
    t().Post();
    EXPECT_EQ(t().RecordCount(), 3);
}

// A doubled quote stays within the constant, so both texts are one comparison with an odd string
// that no entry holds, and the result is no rows, not all of them. The last count is read from the
// file itself and shows that its six entries are still there.
TEST_F(FilterTest, ConstantsThatTryToLeaveTheirQuotesMatchNothing)
{
    t().SetFiltered(true);
    t().SetFilter("[Concepto] = 'x'' OR ''1''=''1'");
    EXPECT_EQ(shown(), std::vector<std::string> {});
    t().SetFilter("[Concepto] = 'Antes'');DELETE FROM vdr;--'");
    EXPECT_EQ(shown(), std::vector<std::string> {});
    t().SetFilter("");
    EXPECT_EQ(shown(), kAll);
    EXPECT_EQ(CountRows(path), 6);
}

// The stored text is Abril, so the lower-case constant finds nothing under exact comparison.
// Setting the option has to rebuild the active clause with the new collation, without the filter
// text being set again.
TEST_F(FilterTest, CaseInsensitiveOptionRemakesTheFilter)
{
    t().SetFiltered(true);
    t().SetFilter("[Concepto] = 'abril'");
    EXPECT_EQ(shown(), std::vector<std::string> {});
    t().SetFilterOptions({ TFilterOption::foCaseInsensitive });
    EXPECT_TRUE(t().FilterOptions().Contains(TFilterOption::foCaseInsensitive));
    EXPECT_EQ(shown(), std::vector<std::string> { "Abril" });
    // Options set again unchanged remake nothing; the first entry is current.
    t().SetFilterOptions({ TFilterOption::foCaseInsensitive });
    EXPECT_EQ(current(), "Abril");
}

// Changing the filter, the switch or the options has to settle an entry being edited first, since
// the rows beneath it are about to be replaced. What happens depends on the entry: with changes it
// is posted, without them it is cancelled, and if posting fails the call throws and the entry
// stays in edit.
TEST_F(FilterTest, AFilterChangeSavesOrCancelsThePendingEntryFirst)
{
    // Changed: saved before the new filter is made, whether filtering is on or off.
    t().SetRecNo(4);
    t().Edit();
    ledger->Table1Debe.SetText("7");
    t().SetFilter(kMarch);
    EXPECT_EQ(t().State(), DataSetState::Browse);
    t().SetFiltered(true);
    // Mediados was record 4 among all the entries and is the second of the three in March, so this
    // returns to the entry edited above and reads the saved amount.
    t().SetRecNo(2);
    EXPECT_EQ(ledger->Table1Debe.AsFloat(), 7.0);

    // Unchanged: cancelled, so the untouched new entry is not stored.
    t().Append();
    t().SetFilterOptions({ TFilterOption::foCaseInsensitive });
    EXPECT_EQ(t().State(), DataSetState::Browse);
    EXPECT_EQ(CountRows(path), 6);

    // One that cannot be saved stays pending and the filter unchanged.
    t().SetFilterOptions({});
    t().Edit();
    ledger->Table1Concepto.SetText("Bloqueado");
    {
        // A second connection holding an exclusive transaction keeps the data set from writing, so
        // the pending change cannot be saved. The text and the switch keep their old values after
        // the failure, while the options hold the new one. Once the lock is gone, clearing the
        // filter saves Bloqueado and goes through.
        SQLite::Database other(path, SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        // The options are held even so.
        EXPECT_THROW(t().SetFilterOptions({ TFilterOption::foCaseInsensitive }), EDatabaseError);
        EXPECT_TRUE(t().FilterOptions().Contains(TFilterOption::foCaseInsensitive));
        EXPECT_THROW(t().SetFilter(""), EDatabaseError);
        EXPECT_THROW(t().SetFiltered(false), EDatabaseError);
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(t().State(), DataSetState::Edit);
    EXPECT_EQ(current(), "Bloqueado");
    EXPECT_EQ(t().Filter(), kMarch);
    EXPECT_TRUE(t().Filtered());
    t().SetFilter("");
    EXPECT_EQ(shown(),
        (std::vector<std::string> {
            "Antes", "Bloqueado", "Sin fecha", "Mediados", "Fin de marzo", "Abril" }));
}

// Nothing pending, so the engine itself refuses the switch: the rows and
// the state stay those of the filter.
TEST_F(FilterTest, ASwitchTheLockedFileRefusesChangesNothing)
{
    t().SetFilter(kMarch);
    t().SetFiltered(true);
    t().SetRecNo(2);
    {
        SQLite::Database other(path, SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        EXPECT_THROW(t().SetFiltered(false), EDatabaseError);
        other.exec("ROLLBACK");
    }
    EXPECT_TRUE(t().Filtered());
    EXPECT_EQ(shown(), kMarchRows);
    // A switch that succeeds puts the first entry current. Mediados, the second, still being
    // current shows that the refused switch did not move the position either.
    EXPECT_EQ(current(), "Mediados");
    t().SetFiltered(false);
    EXPECT_EQ(shown(), kAll);
}

// Post applies the filter to the saved entry at once. An entry that falls outside leaves the rows
// but stays in the file, which now counts seven. The current entry is then the one that follows
// the place left free, or the last one when nothing follows: Fin de marzo after the append,
// Mediados after the first row has gone.
TEST_F(FilterTest, ASavedEntryOutsideTheRangeLeavesTheRows)
{
    t().SetFilter(kMarch);
    t().SetFiltered(true);
    t().Append();
    ledger->Table1Concepto.SetText("Hoy");
    t().Post();
    EXPECT_EQ(shown(), kMarchRows);
    EXPECT_EQ(current(), "Fin de marzo");
    EXPECT_EQ(CountRows(path), 7);

    t().Insert();
    ledger->Table1Fecha.SetText("20/03/99");
    ledger->Table1Concepto.SetText("Nuevo en marzo");
    t().Post();
    // The new entry comes last although its date is earlier than that of Fin de marzo: the rows
    // keep the order of entry and are not sorted by date.
    EXPECT_EQ(shown(),
        (std::vector<std::string> {
            "Primero de marzo", "Mediados", "Fin de marzo", "Nuevo en marzo" }));
    EXPECT_EQ(current(), "Nuevo en marzo");

    t().First();
    t().Edit();
    ledger->Table1Fecha.SetText("01/05/99");
    t().Post();
    EXPECT_EQ(shown(), (std::vector<std::string> { "Mediados", "Fin de marzo", "Nuevo en marzo" }));
    EXPECT_EQ(current(), "Mediados");
}

// A closed data set just stores the text and the switch. An unknown field therefore raises nothing
// in SetFilter and comes out on opening, where the failure has to leave the data set closed, not
// half open.
TEST_F(FilterTest, AFilterSetWhileClosedAppliesOnOpening)
{
    t().Close();
    t().SetFilter(kMarch);
    t().SetFiltered(true);
    t().Open();
    EXPECT_EQ(shown(), kMarchRows);
    t().Close();
    t().SetFilter("[Nada] = '1'");
    EXPECT_THROW(t().Open(), EDatabaseError);
    EXPECT_FALSE(t().Active());
}

} // namespace
