// Reading the regional settings from the process locale.
#include "platform/locale/FormatSettings.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

using namespace vandrel;

namespace {

// Puts the whole process locale back as it was when the test began.
class ProcessLocale : public ::testing::Test {
protected:
    // Passing a null locale only queries the current one. The returned text may be overwritten by
    // later setlocale calls, so it is copied into a string before a test changes anything.
    void SetUp() override { m_saved = std::setlocale(LC_ALL, nullptr); }
    // Runs after a failed or skipped test too, so a locale set halfway through a test does not
    // reach the next one.
    void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

    // Sets one category; false when the locale is not installed.
    static bool use(int category, const char* name)
    {
        // A failed setlocale returns null and leaves the locale as it was, so a skipped test has
        // changed nothing in that call.
        return std::setlocale(category, name) != nullptr;
    }

private:
    std::string m_saved;
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave only the helper, and the test would go on under the wrong locale.
#define USE_LOCALE(category, name)                                                                 \
    if (!use(category, name))                                                                      \
    GTEST_SKIP() << (name) << " is not installed (scripts/install-deps generates it)"

TEST_F(ProcessLocale, Spanish)
{
    USE_LOCALE(LC_ALL, "es_ES.UTF-8");
    const FormatSettings fs = ReadFormatSettings();
    EXPECT_EQ(fs.CurrencyString, "€");
    // Code 3 is amount, space, symbol, and negative code 8 is the same with a leading minus, as in
    // "-1.234,50 €".
    EXPECT_EQ(fs.CurrencyFormat, 3);
    EXPECT_EQ(fs.NegCurrFormat, 8);
    EXPECT_EQ(fs.CurrencyDecimals, 2);
    EXPECT_EQ(fs.ThousandSeparator, ".");
    EXPECT_EQ(fs.DecimalSeparator, ",");
    EXPECT_EQ(fs.ShortDateFormat, "dd/mm/yy");
    EXPECT_EQ(fs.DateSeparator, "/");
    EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(fs.TimeSeparator, ":");
}

TEST_F(ProcessLocale, UnitedStates)
{
    USE_LOCALE(LC_ALL, "en_US.UTF-8");
    const FormatSettings fs = ReadFormatSettings();
    EXPECT_EQ(fs.CurrencyString, "$");
    // Code 0 puts the symbol straight before the amount, and negative code 1 puts the minus before
    // the symbol, as in "-$20.00".
    EXPECT_EQ(fs.CurrencyFormat, 0);
    EXPECT_EQ(fs.NegCurrFormat, 1);
    EXPECT_EQ(fs.CurrencyDecimals, 2);
    EXPECT_EQ(fs.ThousandSeparator, ",");
    EXPECT_EQ(fs.DecimalSeparator, ".");
    EXPECT_EQ(fs.ShortDateFormat, "mm/dd/yyyy");
    EXPECT_EQ(fs.DateSeparator, "/");
    EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss AMPM");
    EXPECT_EQ(fs.TimeSeparator, ":");
    EXPECT_EQ(fs.TimeAMString, "AM");
    EXPECT_EQ(fs.TimePMString, "PM");
}

TEST_F(ProcessLocale, EachCategoryOnItsOwn)
{
    // LC_ALL overwrites every category, so it has to be set first. The two calls after it then
    // replace only their own category.
    USE_LOCALE(LC_ALL, "C.UTF-8");
    USE_LOCALE(LC_MONETARY, "es_ES.UTF-8");
    USE_LOCALE(LC_TIME, "en_US.UTF-8");
    const FormatSettings fs = ReadFormatSettings();
    EXPECT_EQ(fs.CurrencyString, "€");
    EXPECT_EQ(fs.CurrencyFormat, 3);
    EXPECT_EQ(fs.NegCurrFormat, 8);
    // LC_NUMERIC stayed C: its separators, not the Spanish monetary ones.
    EXPECT_EQ(fs.DecimalSeparator, ".");
    // An empty separator means that digits are not grouped.
    EXPECT_EQ(fs.ThousandSeparator, "");
    EXPECT_EQ(fs.ShortDateFormat, "mm/dd/yyyy");
    EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss AMPM");

    // LC_TIME stays en_US here. The settings are read again into a second object, since the first
    // holds what was read earlier.
    USE_LOCALE(LC_NUMERIC, "es_ES.UTF-8");
    USE_LOCALE(LC_MONETARY, "en_US.UTF-8");
    const FormatSettings swapped = ReadFormatSettings();
    EXPECT_EQ(swapped.CurrencyString, "$");
    EXPECT_EQ(swapped.DecimalSeparator, ",");
    EXPECT_EQ(swapped.ThousandSeparator, ".");
}

TEST_F(ProcessLocale, UnsetFieldsKeepTheDefaults)
{
    USE_LOCALE(LC_ALL, "C");
    const FormatSettings fs = ReadFormatSettings();
    // The C locale leaves the position of the currency symbol unspecified, so the two format codes
    // are compared with a default-constructed object and not with fixed numbers.
    const FormatSettings defaults;
    EXPECT_EQ(fs.CurrencyString, "");
    EXPECT_EQ(fs.CurrencyFormat, defaults.CurrencyFormat);
    EXPECT_EQ(fs.NegCurrFormat, defaults.NegCurrFormat);
    EXPECT_EQ(fs.CurrencyDecimals, 2);
    EXPECT_EQ(fs.DecimalSeparator, ".");
    EXPECT_EQ(fs.ThousandSeparator, "");
    EXPECT_EQ(fs.ShortDateFormat, "mm/dd/yy");
    EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
}

TEST(StrftimeFormats, DateLetters)
{
    struct Case {
        const char* strftime = nullptr;
        LetterFormat expected;
    };
    // Letters are always joined by "/" and the separator found is reported beside them, so
    // "%Y-%m-%d" gives "yyyy/mm/dd" and "-". Unpadded days such as %e and %-d become a single d,
    // and the E and O modifiers are ignored. A weekday is dropped and a month name becomes mm.
    // With nothing between the fields, as in "%Y%m%d", the separator is "/". Without any day,
    // month or year the result is empty.
    const Case cases[] = {
        { "%d/%m/%y", { "dd/mm/yy", "/" } },
        { "%m/%d/%Y", { "mm/dd/yyyy", "/" } },
        { "%F", { "yyyy/mm/dd", "-" } },
        { "%Y-%m-%d", { "yyyy/mm/dd", "-" } },
        { "%D", { "mm/dd/yy", "/" } },
        { "%e.%m.%Y", { "d/mm/yyyy", "." } },
        { "%d. %m. %Y", { "dd/mm/yyyy", ". " } },
        { "%-d/%-m/%Y", { "d/m/yyyy", "/" } },
        { "%Od/%Om/%EY", { "dd/mm/yyyy", "/" } },
        { "%Y%m%d", { "yyyy/mm/dd", "/" } },
        { "%a %d %b %Y", { "dd/mm/yyyy", " " } },
        { "", {} },
        { "%A", {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateFormatFromStrftime(c.strftime), c.expected) << c.strftime;
    }
}

TEST(StrftimeFormats, TimeLetters)
{
    struct Case {
        const char* strftime = nullptr;
        // What the locale gives for %r; the other conversions in the table leave it empty.
        const char* twelveHour = nullptr;
        LetterFormat expected;
    };
    // Minutes are nn, because mm is the month in date formats. An %r without its own twelve-hour
    // format is read as "%I:%M:%S %p". Text after the last field is kept in quotes, so the letters
    // of "Uhr" are not taken for format letters.
    const Case cases[] = {
        { "%T", "", { "hh:nn:ss", ":" } },
        { "%H:%M:%S", "", { "hh:nn:ss", ":" } },
        { "%r", "%I:%M:%S %p", { "hh:nn:ss AMPM", ":" } },
        { "%r", "", { "hh:nn:ss AMPM", ":" } },
        { "%r", "%p %I.%M.%S", { "AMPM hh:nn:ss", "." } },
        { "%k.%M", "", { "h:nn", "." } },
        { "%-H:%M", "", { "h:nn", ":" } },
        { "%H h %M", "", { "hh:nn", " h " } },
        { "%R", "", { "hh:nn", ":" } },
        { "%H:%M:%S Uhr", "", { "hh:nn:ss\" Uhr\"", ":" } },
        { "", "", {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeFormatFromStrftime(c.strftime, c.twelveHour), c.expected) << c.strftime;
    }
}

} // namespace
