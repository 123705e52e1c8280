// The filter handed its dates as days: the text is only shown, never read
// back, and one path makes every change.

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "filter/DateRangeFilter.h"
#include "platform/db/EDatabaseError.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

class FilterStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path,
            {
                Entry("1850-06-14", "Antes", 1.0, std::nullopt),
                Entry("1850-06-15", "Dentro", 2.0, std::nullopt),
                Entry("1850-06-16", "Dentro también", 3.0, std::nullopt),
                Entry("1999-06-15", "Otro siglo", 4.0, std::nullopt),
            });
        ledger.Table1.TableName = path;
        ledger.Table1.SetFormatSettings(SpanishSettings());
        ledger.Table1.SetClock([] { return EncodeDate(2026, 12, 22); });
        ledger.Table1.Open();
    }

    std::vector<std::string> shown()
    {
        std::vector<std::string> out;
        for (int row = 0; row < ledger.Table1.RowCount(); ++row) {
            ledger.Table1.ReadRow(row, [&] { out.push_back(ledger.Table1Concepto.AsString()); });
        }
        return out;
    }

    TempDir dir;
    std::string path;
    LedgerTable ledger;
};

// A text whose bounds the date rules would read as other days (two-digit
// years in this century) filters by the days handed over with it.
TEST_F(FilterStateTest, DatesHandedOverAreTakenNotReadBack)
{
    TTable& t = ledger.Table1;
    const std::string text = "([Fecha] >= '15/06/50') AND [Fecha] <= '16/06/50'";
    t.SetFiltered(true);
    t.SetFilter(text, { EncodeDate(1850, 6, 15), EncodeDate(1850, 6, 16) });
    EXPECT_EQ(t.Filter(), text);
    EXPECT_EQ(shown(), (std::vector<std::string> { "Dentro", "Dentro también" }));

    // The same text with other days is another filter.
    t.SetFilter(text, { EncodeDate(1850, 6, 14), EncodeDate(1850, 6, 14) });
    EXPECT_EQ(shown(), (std::vector<std::string> { "Antes" }));

    // Read from the text, the same bounds lie in this century.
    t.SetFilter(text);
    EXPECT_EQ(shown(), (std::vector<std::string> {}));
}

TEST_F(FilterStateTest, DatesThatDoNotMatchTheTextChangeNothing)
{
    TTable& t = ledger.Table1;
    t.SetFiltered(true);
    RebuildDateRangeFilter(t, EncodeDate(1999, 6, 1), EncodeDate(1999, 6, 30));
    const std::string before = t.Filter();
    EXPECT_EQ(before, "([Fecha] >= '01/06/1999') AND [Fecha] <= '30/06/1999'");
    EXPECT_THROW(
        t.SetFilter("[Fecha] >= '01/01/1850'", { EncodeDate(1850, 1, 1), 2.0 }), EDatabaseError);
    EXPECT_THROW(t.SetFilter("[Concepto] = 'Antes'", { EncodeDate(1850, 1, 1) }), EDatabaseError);
    EXPECT_EQ(t.Filter(), before);
    EXPECT_EQ(shown(), (std::vector<std::string> { "Otro siglo" }));
}

// The rebuild of a range before 1900, whose short date text the rules
// could not read back, filters exactly by the pickers' days.
TEST_F(FilterStateTest, TheRebuildHandsTheRangeOverAsDays)
{
    TTable& t = ledger.Table1;
    FormatSettings fs = SpanishSettings();
    fs.ShortDateFormat = "d/mmm/yy";
    t.SetFormatSettings(fs);
    RebuildDateRangeFilter(t, EncodeDate(1850, 6, 15), EncodeDate(1850, 6, 16));
    EXPECT_EQ(t.Filter(), "([Fecha] >= '15/06/1850') AND [Fecha] <= '16/06/1850'");
    EXPECT_EQ(shown().size(), 4U) << "held while filtering is off";
    SwitchDateRangeFilter(t, true);
    EXPECT_EQ(shown(), (std::vector<std::string> { "Dentro", "Dentro también" }));
}

} // namespace
