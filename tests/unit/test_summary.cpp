// vandrel-table summary: totals exact to the cent where adding doubles is
// not, by month and year, within a date range, in CSV and in the regional
// format.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "Commands.h"
#include "LedgerTestFiles.h"
#include "ToolTestFiles.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Each test writes a small ledger into a temporary folder, runs Summary on it through one helper,
// and compares the exit code, the output and the error text with values worked out in the test
// itself. The CSV form is checked first, with totals counted in whole cents so that they owe
// nothing to the tool's own arithmetic. Date ranges, undated entries, unreadable amounts and
// refused options follow. The last test asks for the aligned table, whose number format it selects
// through the environment, so it has to put both the environment and the process locale back.
ToolRun summary(const SummaryOptions& o)
{
    std::ostringstream out;
    std::ostringstream err;
    const int code = Summary(o, out, err);
    return { code, out.str(), err.str() };
}

// Cents as the CSV form writes them: trailing zeros of the fraction dropped.
std::string centsText(long long cents)
{
    // The sign comes off first because % on a negative number gives a negative remainder, which
    // would spoil the tests on the fraction below.
    const bool negative = cents < 0;
    const long long m = negative ? -cents : cents;
    std::string text = std::to_string(m / 100);
    // 1000 gives "10", 1050 gives "10.5", and 1005 needs the extra zero to give "10.05" instead of
    // "10.5".
    if (m % 100 != 0) {
        text += m % 10 == 0 ? "." + std::to_string(m % 100 / 10)
                            : (m % 100 < 10 ? ".0" : ".") + std::to_string(m % 100);
    }
    return negative ? "-" + text : text;
}

// A few thousand entries of cents over two years: the sums are counted here
// in whole cents, apart from the tool, and compared with its CSV.
TEST(Summary, TotalsAreExactWhereDoublesAreNot)
{
    TempDir dir;
    struct Month {
        long long entries = 0, debe = 0, haber = 0;
        double debeAsDoubles = 0;
    };
    std::map<std::string, Month> months;
    Month all;
    std::vector<LedgerEntry> entries;
    for (int k = 0; k < 3000; ++k) {
        const int year = 2023 + k % 2;
        const int month = 1 + k % 12;
        const long long debe = (k * 7919LL) % 100000 + 1;
        const long long haber = (k * 104729LL) % 1000;
        char iso[11];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, 1 + k % 28);
        entries.push_back(
            Entry(iso, "x", static_cast<double>(debe) / 100.0, static_cast<double>(haber) / 100.0));
        for (Month* m : { &months[std::string(iso).substr(0, 7)], &all }) {
            ++m->entries;
            m->debe += debe;
            m->haber += haber;
            m->debeAsDoubles += static_cast<double>(debe) / 100.0;
        }
    }
    CreateLedgerFile(dir.file("vdr.db"), entries);

    const ToolRun r = summary({ dir.file("vdr.db"), "", "", "month", true });
    ASSERT_EQ(r.code, 0) << r.err;
    std::string expected = "Period,Entries,Debe,Haber,Haber - Debe\n";
    bool doublesWrong = false;
    for (const auto& [period, m] : months) {
        expected += period + "," + std::to_string(m.entries) + "," + centsText(m.debe) + ","
            + centsText(m.haber) + "," + centsText(m.haber - m.debe) + "\n";
        doublesWrong = doublesWrong || m.debeAsDoubles * 100 != static_cast<double>(m.debe);
    }
    expected += "Total," + std::to_string(all.entries) + "," + centsText(all.debe) + ","
        + centsText(all.haber) + "," + centsText(all.haber - all.debe) + "\n";
    EXPECT_EQ(r.out, expected);
    // The case is worth making: adding the doubles misses somewhere.
    EXPECT_TRUE(doublesWrong);
}

TEST(Summary, RangeYearsUndatedAndOddAmounts)
{
    TempDir dir;
    CreateLedgerFile(dir.file("vdr.db"),
        {
            Entry("2023-12-31", "a", 0.1, std::nullopt),
            Entry("2024-01-01", "b", 0.2, 1.0),
            Entry("2024-06-30", "c", std::nullopt, 0.3),
            Entry("2025-01-01", "d", 5.0, std::nullopt),
            Entry(nullptr, "e", 100.0, std::nullopt),
        });
    // SQLite keeps text that is no number even in a number column. Entry c therefore still counts
    // in 2024 but adds nothing to its Haber, which stays at 1.
    ExecSql(dir.file("vdr.db"), "UPDATE vdr SET Haber = 'mucho' WHERE Concepto = 'c'");

    const ToolRun years = summary({ dir.file("vdr.db"), "", "", "year", true });
    ASSERT_EQ(years.code, 0) << years.err;
    EXPECT_EQ(years.out,
        "Period,Entries,Debe,Haber,Haber - Debe\n"
        "2023,1,0.1,0,-0.1\n"
        "2024,2,0.2,1,0.8\n"
        "2025,1,5,0,-5\n"
        "no date,1,100,0,-100\n"
        "Total,5,105.3,1,-104.3\n");
    EXPECT_NE(years.err.find("1 entry has no date Vandrel can read"), std::string::npos);
    EXPECT_NE(years.err.find("1 amount is no number Vandrel can add"), std::string::npos);

    // The entry of 2024-01-01 is counted, so the start date belongs to the range, and the undated
    // entry drops out. With no grouping given, only the total line is written.
    const ToolRun range = summary({ dir.file("vdr.db"), "2024-01-01", "2024-12-31", "", true });
    ASSERT_EQ(range.code, 0) << range.err;
    EXPECT_EQ(range.out, "Period,Entries,Debe,Haber,Haber - Debe\nTotal,2,0.2,1,0.8\n");

    // An impossible date, a range that ends before it starts and an unknown grouping are wrong
    // options and give 2; a ledger that is not there gives 1.
    for (const SummaryOptions& bad : {
             SummaryOptions { dir.file("vdr.db"), "2024-02-30", "", "", false },
             SummaryOptions { dir.file("vdr.db"), "2024-03-01", "2024-02-01", "", false },
             SummaryOptions { dir.file("vdr.db"), "", "", "week", false },
         }) {
        EXPECT_EQ(summary(bad).code, 2);
    }
    SummaryOptions missing;
    missing.ledger = dir.file("none.db");
    EXPECT_EQ(summary(missing).code, 1);
}

// The table in the regional number format, figures aligned on the right.
TEST(Summary, TableInTheRegionalFormat)
{
    if (!std::setlocale(LC_ALL, "es_ES.UTF-8")) {
        GTEST_SKIP() << "no es_ES.UTF-8 locale";
    }
    std::setlocale(LC_ALL, "C");
    TempDir dir;
    CreateLedgerFile(dir.file("vdr.db"),
        {
            Entry("2024-01-10", "a", 1234567.891, std::nullopt),
            Entry("2024-02-10", "b", std::nullopt, 0.005),
        });
    // The environment's locale serves the table only: what runs after it in
    // the process writes numbers and dates as it did before, each category
    // as it was set.
    std::setlocale(LC_TIME, "es_ES.UTF-8");
    auto numberAndMonth = [] {
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%.2f ", 1234.5);
        std::tm january {};
        std::strftime(text + n, sizeof text - static_cast<std::size_t>(n), "%B", &january);
        return std::string(text);
    };
    EXPECT_EQ(numberAndMonth(), "1234.50 enero");
    const char* before = std::getenv("LC_ALL");
    const std::string saved = before ? before : "";
    ::setenv("LC_ALL", "es_ES.UTF-8", 1);
    const ToolRun r = summary({ dir.file("vdr.db"), "", "", "month", false });
    ::setenv("LC_ALL", saved.c_str(), 1);
    EXPECT_EQ(numberAndMonth(), "1234.50 enero");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
        "Period   Entries          Debe  Haber   Haber - Debe\n"
        "2024-01        1  1.234.567,89   0,00  -1.234.567,89\n"
        "2024-02        1          0,00   0,01           0,01\n"
        "Total          2  1.234.567,89   0,01  -1.234.567,89\n");
}

} // namespace
