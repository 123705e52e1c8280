// The text rules for amounts and dates under Spanish, US and ISO-style
// settings.
#include "platform/locale/TextRules.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "TestFormatSettings.h"

using namespace vandrel;

namespace {

// Returned by value, so a test can change fields of its copy without affecting other tests.
FormatSettings spanish()
{
    return vandrel::testing::SpanishSettings();
}

FormatSettings american()
{
    return vandrel::testing::AmericanSettings();
}

// Currency symbol and a space before the amount, groups parted by U+202F, which takes three bytes
// in UTF-8, and dates joined by "-".
FormatSettings isoStyle()
{
    return vandrel::testing::IsoStyleSettings();
}

// One value with its expected text under each of the three settings.
struct NumberCase {
    double value;
    const char* spanish;
    const char* american;
    const char* iso;
};

TEST(FormatCurrencyText, UnderThreeSettings)
{
    // 2.675 is stored as slightly less than 2.675, so rounding the raw double to two decimals
    // would give 2.67. Brought to 15 significant digits first it is exactly 2.675, and the half
    // then rounds away from zero to 2.68. The same two steps turn 1.005 into 1.01.
    const NumberCase cases[] = {
        { 0.0, "0,00 €", "$0.00", "CHF 0.00" },
        { 12.5, "12,50 €", "$12.50", "CHF 12.50" },
        { -20.0, "-20,00 €", "-$20.00", "CHF -20.00" },
        { 999.0, "999,00 €", "$999.00", "CHF 999.00" },
        { 1000.0, "1.000,00 €", "$1,000.00", "CHF 1\u202f000.00" },
        { 1234567.891, "1.234.567,89 €", "$1,234,567.89", "CHF 1\u202f234\u202f567.89" },
        { -1234.5, "-1.234,50 €", "-$1,234.50", "CHF -1\u202f234.50" },
        // Rounding to the decimals carries into a new group.
        { 999.995, "1.000,00 €", "$1,000.00", "CHF 1\u202f000.00" },
        // Decimal halves once the value is at 15 digits.
        { 2.675, "2,68 €", "$2.68", "CHF 2.68" },
        { 1.005, "1,01 €", "$1.01", "CHF 1.01" },
        { 0.1 + 0.2, "0,30 €", "$0.30", "CHF 0.30" },
        // A value that rounds to zero loses its sign.
        { -0.004, "0,00 €", "$0.00", "CHF 0.00" },
        { -0.0, "0,00 €", "$0.00", "CHF 0.00" },
        // Past 15 significant digits the digits are zeros.
        { 123456789012345678.0, "123.456.789.012.346.000,00 €", "$123,456,789,012,346,000.00",
            "CHF 123\u202f456\u202f789\u202f012\u202f346\u202f000.00" },
        { 1e20, "100.000.000.000.000.000.000,00 €", "$100,000,000,000,000,000,000.00",
            "CHF 100\u202f000\u202f000\u202f000\u202f000\u202f000\u202f000.00" },
        { 12345678901.23456, "12.345.678.901,23 €", "$12,345,678,901.23",
            "CHF 12\u202f345\u202f678\u202f901.23" },
        { 1234567890123.456, "1.234.567.890.123,46 €", "$1,234,567,890,123.46",
            "CHF 1\u202f234\u202f567\u202f890\u202f123.46" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatCurrencyText(c.value, spanish()), c.spanish) << c.value;
        EXPECT_EQ(FormatCurrencyText(c.value, american()), c.american) << c.value;
        EXPECT_EQ(FormatCurrencyText(c.value, isoStyle()), c.iso) << c.value;
    }
}

// Each format code's text for a real amount and a symbol of its own, so a
// code that swaps the sign, the symbol or the space shows.
TEST(FormatCurrencyText, EveryNegativeFormat)
{
    // clang-format off
    const char* const expected[16] = {
        "(EUR1,234.50)",  "-EUR1,234.50",  "EUR-1,234.50",  "EUR1,234.50-",
        "(1,234.50EUR)",  "-1,234.50EUR",  "1,234.50-EUR",  "1,234.50EUR-",
        "-1,234.50 EUR",  "-EUR 1,234.50", "1,234.50 EUR-", "EUR 1,234.50-",
        "EUR -1,234.50",  "1,234.50- EUR", "(EUR 1,234.50)", "(1,234.50 EUR)",
    };
    // clang-format on
    FormatSettings fs = american();
    // A three-letter symbol cannot be mistaken for a sign, a digit or a separator in the expected
    // texts.
    fs.CurrencyString = "EUR";
    for (int code = 0; code < 16; ++code) {
        // The code is the index into the table of expected texts, so the order of that table
        // matters.
        fs.NegCurrFormat = code;
        EXPECT_EQ(FormatCurrencyText(-1234.5, fs), expected[code]) << code;
    }
    // Positive amounts have four codes, as there is no sign to place.
    const char* const positive[4]
        = { "EUR1,234.50", "1,234.50EUR", "EUR 1,234.50", "1,234.50 EUR" };
    for (int code = 0; code < 4; ++code) {
        fs.CurrencyFormat = code;
        EXPECT_EQ(FormatCurrencyText(1234.5, fs), positive[code]) << code;
    }
}

TEST(FormatCurrencyText, OtherDecimalCounts)
{
    FormatSettings fs = spanish();
    // With no decimals the decimal separator goes too. 1234.5 rounds its half away from zero to
    // 1.235, and -0.4 rounds to zero and so loses its minus.
    fs.CurrencyDecimals = 0;
    EXPECT_EQ(FormatCurrencyText(1234.5, fs), "1.235 €");
    EXPECT_EQ(FormatCurrencyText(-0.4, fs), "0 €");
    fs.CurrencyDecimals = 3;
    EXPECT_EQ(FormatCurrencyText(0.0005, fs), "0,001 €");
    // An empty separator switches grouping off and leaves the decimals alone.
    fs.ThousandSeparator = "";
    fs.CurrencyDecimals = 2;
    EXPECT_EQ(FormatCurrencyText(1234567.0, fs), "1234567,00 €");
}

TEST(FormatCurrencyText, NotANumber)
{
    // Neither NaN nor an infinity gets a symbol, groups or decimals; the infinity keeps its sign.
    EXPECT_EQ(FormatCurrencyText(std::numeric_limits<double>::quiet_NaN(), spanish()), "NAN");
    EXPECT_EQ(FormatCurrencyText(-std::numeric_limits<double>::infinity(), spanish()), "-INF");
}

TEST(FormatFixedText, PlainEditText)
{
    // The rounding is that of the currency text, including the lost sign of -0.001, but without
    // symbol or groups. That leaves text that ParseAmountText accepts, since it refuses both.
    const NumberCase cases[] = {
        { 0.0, "0,00", "0.00", "0.00" },
        { 12.5, "12,50", "12.50", "12.50" },
        { -1234.5, "-1234,50", "-1234.50", "-1234.50" },
        { 1234567.891, "1234567,89", "1234567.89", "1234567.89" },
        { 0.1 + 0.2, "0,30", "0.30", "0.30" },
        { 2.675, "2,68", "2.68", "2.68" },
        { -0.001, "0,00", "0.00", "0.00" },
        { 12.3456, "12,35", "12.35", "12.35" },
        { 1e20, "100000000000000000000,00", "100000000000000000000.00",
            "100000000000000000000.00" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFixedText(c.value, spanish()), c.spanish) << c.value;
        EXPECT_EQ(FormatFixedText(c.value, american()), c.american) << c.value;
        EXPECT_EQ(FormatFixedText(c.value, isoStyle()), c.iso) << c.value;
    }
}

TEST(FormatFixedText, ReadsBackAsTheRoundedAmount)
{
    for (const FormatSettings& fs : { spanish(), american(), isoStyle() }) {
        // None of these values has more than two decimals, so formatting rounds nothing away and
        // the parsed result can be compared exactly.
        for (double value : { 0.0, 7.5, -20.0, 1234567.89, -0.01, 99999999.99 }) {
            const auto back = ParseAmountText(FormatFixedText(value, fs), fs);
            // An assertion and not an expectation, because the next line dereferences the
            // optional.
            ASSERT_TRUE(back) << value;
            EXPECT_EQ(*back, value);
        }
    }
}

// The expected text uses the decimal comma of the Spanish settings.
struct GeneralCase {
    double value;
    const char* comma;
};

TEST(FormatGeneralNumber, FifteenSignificantDigitsPositional)
{
    // Rounding to 15 significant digits hides binary noise: 0.1 + 0.2 is stored as
    // 0.30000000000000004 and comes out as 0,3, with trailing zeros dropped. Zeros before the
    // first significant digit do not count, so 1/3 shows 15 threes. 12345678901234.56 has 14
    // digits before the comma, which leaves room for one decimal, rounded to 6.
    const GeneralCase cases[] = {
        { 150.0, "150" },
        { 12.5, "12,5" },
        { 10.0 - 25.5, "-15,5" },
        { 0.0, "0" },
        { -0.0, "0" },
        { 0.1 + 0.2, "0,3" },
        { 1e-5, "0,00001" },
        { 1e-7, "0,0000001" },
        { -0.000123, "-0,000123" },
        { 1.0 / 3.0, "0,333333333333333" },
        { 2.0 / 3.0, "0,666666666666667" },
        { 1234567.125, "1234567,125" },
        { 123456789012345.0, "123456789012345" },
        { 12345678901234.56, "12345678901234,6" },
        { 100.0, "100" },
        { 50.0 - 0.0, "50" },
        // From 1E15 on the digits past the 15th are zeros, never an exponent.
        { 999999999999999.9, "1000000000000000" },
        { 1.5e15, "1500000000000000" },
        { -1e20, "-100000000000000000000" },
        { 1.2345678901234567e20, "123456789012346000000" },
        { 1e-20, "0,00000000000000000001" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatGeneralNumber(c.value, spanish()), c.comma) << c.value;
    }
    // Only the decimal separator depends on the settings; the thousands are not grouped.
    EXPECT_EQ(FormatGeneralNumber(12.5, american()), "12.5");
    EXPECT_EQ(FormatGeneralNumber(-1234.5, american()), "-1234.5");
    const std::string huge = FormatGeneralNumber(-1.2345678901234567e300, spanish());
    // A value near 1.23e300 has 301 digits before the decimal separator: the 15 significant ones
    // and 286 zeros.
    EXPECT_EQ(huge, "-123456789012346" + std::string(286, '0'));
}

TEST(FormatAmountText, KeptOrRoundedToTheCurrencyDecimals)
{
    // Amounts are whole ten-thousandths, so 125000 is 12.50. Kept shows every decimal the amount
    // has, but at least as many as the currency: -12345670 becomes -1,234.567 and 125000 still
    // gets two. Currency rounds halves away from zero: 26750 is 2.675 and gives 2.68, while -49 is
    // -0.0049 and gives 0.00 without a sign.
    struct Case {
        TenThousandths amount;
        AmountDecimals decimals;
        const char* comma;
        const char* point;
    };
    // The cast comes before the multiplication because the product does not fit in 64 bits. It
    // stands for 922337203685477580.7, which proves that rounding and grouping work beyond the
    // int64_t range.
    const TenThousandths huge = static_cast<TenThousandths>(INT64_MAX) * 1000;
    // clang-format off
    const Case cases[] = {
        { 9000000000000001,  AmountDecimals::Kept,     "900.000.000.000,0001", "900,000,000,000.0001" },
        { 125000,            AmountDecimals::Kept,     "12,50",                "12.50" },
        { -12345670,         AmountDecimals::Kept,     "-1.234,567",           "-1,234.567" },
        { 0,                 AmountDecimals::Kept,     "0,00",                 "0.00" },
        { 26750,             AmountDecimals::Currency, "2,68",                 "2.68" },
        { -26749,            AmountDecimals::Currency, "-2,67",                "-2.67" },
        { -49,               AmountDecimals::Currency, "0,00",                 "0.00" },
        { 9999999950,        AmountDecimals::Currency, "1.000.000,00",         "1,000,000.00" },
        { huge,              AmountDecimals::Currency,
          "922.337.203.685.477.580,70", "922,337,203,685,477,580.70" },
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(FormatAmountText(c.amount, spanish(), c.decimals), c.comma);
        EXPECT_EQ(FormatAmountText(c.amount, american(), c.decimals), c.point);
    }
    FormatSettings none = american();
    // With no currency decimals, Kept drops the fraction only when it is zero: 123450000 gives
    // 12345, but -10 still gives -0.001. Currency rounds 12345.5 up to 12346.
    none.CurrencyDecimals = 0;
    none.ThousandSeparator.clear();
    EXPECT_EQ(FormatAmountText(123450000, none, AmountDecimals::Kept), "12345");
    EXPECT_EQ(FormatAmountText(123455000, none, AmountDecimals::Currency), "12346");
    EXPECT_EQ(FormatAmountText(-10, none, AmountDecimals::Kept), "-0.001");
}

// A double another program stored: exact to the ten-thousandth while
// Currency holds it, past that the shortest text that reads back as it.
TEST(FormatAmountText, StoredAmountsOfAnyMagnitude)
{
    // An exponent form has no groups and no padding to two decimals, but it still takes the
    // decimal separator of the settings: -2.5e15 is "-2,5e+15" in Spanish. The upper limit for
    // exact ten-thousandths is 922337203685477.5807, the largest int64_t divided by 10000.
    struct Case {
        double amount;
        const char* comma;
        const char* point;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    const Case cases[] = {
        { 0.1 + 0.2,               "0,30",                     "0.30" },
        { -1234.5678,              "-1.234,5678",              "-1,234.5678" },
        { 922337203685477.5,       "922.337.203.685.477,50",   "922,337,203,685,477.50" },
        // The first double past Currency and another one, each as the
        // shortest text that reads back as it, positional being shorter.
        { 922337203685477.625,     "922.337.203.685.477,60",   "922,337,203,685,477.60" },
        { -1234567890123456.8,     "-1.234.567.890.123.456,80", "-1,234,567,890,123,456.80" },
        { 9e17,                    "9e+17",                    "9e+17" },
        { 1e300,                   "1e+300",                   "1e+300" },
        { -2.5e15,                 "-2,5e+15",                 "-2.5e+15" },
        { -1.7976931348623157e308, "-1,7976931348623157e+308", "-1.7976931348623157e+308" },
        { inf,                     "INF",                      "INF" },
        { -inf,                    "-INF",                     "-INF" },
        { std::nan(""),            "NAN",                      "NAN" },
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(FormatStoredAmountText(c.amount, spanish()), c.comma) << c.amount;
        EXPECT_EQ(FormatStoredAmountText(c.amount, american()), c.point) << c.amount;
    }
}

TEST(ParseAmountText, AcceptsNumbersWithSignDecimalsAndExponent)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Spaces and tabs are dropped at both ends only. Digits may be missing on one side of the
    // separator, as in ",5" and "5,", and leading zeros do no harm. The exponent may be written e
    // or E, with or without a sign.
    const Case cases[] = {
        { "12,5", 12.5 },
        { " 12,5 ", 12.5 },
        { "\t-3\t", -3.0 },
        { "+7", 7.0 },
        { "-0", -0.0 },
        { "0001", 1.0 },
        { ",5", 0.5 },
        { "5,", 5.0 },
        { "1e3", 1000.0 },
        { "1,5E-2", 0.015 },
        { "2e+2", 200.0 },
        { "-2,5e1", -25.0 },
        { "123456789012345678901234567890", 1.2345678901234568e29 },
        // Too small for a double is zero, not an error.
        { "1e-400", 0.0 },
        { "0,0000000001e-320", 0.0 },
    };
    for (const auto& c : cases) {
        const auto value = ParseAmountText(c.text, spanish());
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(*value, c.expected) << c.text;
        // Negative zero compares equal to zero, so the line above cannot tell them apart; the sign
        // bit shows that "-0" keeps its minus.
        EXPECT_EQ(std::signbit(*value), std::signbit(c.expected)) << c.text;
    }
    // Comparing the optional with a number also fails when it is empty, so no separate check is
    // needed.
    EXPECT_EQ(ParseAmountText("12.5", american()), 12.5);
    EXPECT_EQ(ParseAmountText("-1.5E3", isoStyle()), -1500.0);
}

TEST(ParseAmountText, RefusesEverythingElse)
{
    // Group separators are refused and not skipped: under Spanish settings "12.5" must not be read
    // as 125. Hexadecimal, inf and nan are refused although the C library's strtod takes them. A
    // number too large for a double is an error, unlike one too small, which is read as zero.
    for (const char* text : {
             "",
             "   ",
             "1,2,3",
             "1.234,5",
             "12.5",
             "-",
             "+",
             ",",
             "e5",
             ",e5",
             "1e",
             "1e+",
             "1e2,5",
             "1e2e3",
             "- 5",
             "5 5",
             "1,5 €",
             "€1",
             "1x",
             "--1",
             "+-1",
             "0x10",
             "inf",
             "nan",
             "\xd9\xa3", // an Arabic-Indic digit
             "1e400",
             "-1e400",
             "1e99999999999999999999",
         }) {
        EXPECT_FALSE(ParseAmountText(text, spanish())) << text;
    }
    // The comma is the American group separator and is refused wherever it stands, even in the
    // well-formed "1,234.5".
    EXPECT_FALSE(ParseAmountText("12,5", american()));
    EXPECT_FALSE(ParseAmountText("1,234.5", american()));
    EXPECT_FALSE(ParseAmountText("1\u202f234.5", isoStyle()));
}

TEST(ParseAmountText, DecimalSeparatorOfSeveralBytes)
{
    FormatSettings fs = spanish();
    // U+00B7 is the two bytes C2 B7 in UTF-8. The separator has to match as a whole, so a lone C2
    // after the digit is refused.
    fs.DecimalSeparator = "\u00b7";
    EXPECT_EQ(ParseAmountText("1\u00b75", fs), 1.5);
    EXPECT_FALSE(ParseAmountText("1\xc2", fs));
    EXPECT_FALSE(ParseAmountText("1,5", fs));
    EXPECT_EQ(FormatFixedText(1.5, fs), "1\u00b750");
}

TEST(IsBlank, SpacesAndTabsOnly)
{
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank(" \t "));
    // Zero is an amount, so it does not count as blank.
    EXPECT_FALSE(IsBlank(" 0 "));
}

TDateTime day(int y, int m, int d)
{
    return EncodeDate(y, m, d);
}

TDateTime at(int y, int m, int d, int hour, int minute, int second)
{
    // The time is a fraction of a day added to the date: 12:00:00 is 43200 / 86400.0 = 0.5. The
    // divisor has to be floating point, since integer division would turn every time into 0.
    return day(y, m, d) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

TEST(FormatShortDate, FollowsTheLetters)
{
    EXPECT_EQ(FormatShortDate(day(1999, 3, 1), spanish()), "01/03/99");
    EXPECT_EQ(FormatShortDate(day(2007, 3, 5), spanish()), "05/03/07");
    EXPECT_EQ(FormatShortDate(day(1999, 3, 1), american()), "03/01/1999");
    EXPECT_EQ(FormatShortDate(day(1999, 3, 1), isoStyle()), "1999-03-01");
    // The time of day plays no part: 18:00 does not round up to the next date.
    EXPECT_EQ(FormatShortDate(at(1999, 3, 1, 18, 0, 0), spanish()), "01/03/99");
    // yyyy is padded with zeros to four digits.
    EXPECT_EQ(FormatShortDate(day(1, 1, 1), isoStyle()), "0001-01-01");

    FormatSettings fs = spanish();
    // A single d or m adds no leading zero but never cuts a number, so 5 stays "5" and 25 is
    // written in full. Each "/" in the format stands for DateSeparator, here a dot.
    fs.ShortDateFormat = "d/m/yyyy";
    fs.DateSeparator = ".";
    EXPECT_EQ(FormatShortDate(day(2007, 3, 5), fs), "5.3.2007");
    EXPECT_EQ(FormatShortDate(day(2007, 12, 25), fs), "25.12.2007");
    // Format letters count in either case.
    fs.ShortDateFormat = "DD/MM/YYYY";
    EXPECT_EQ(FormatShortDate(day(2007, 3, 5), fs), "05.03.2007");
    // Quoted text is copied without its quotes, so this d is not replaced by the day.
    fs.ShortDateFormat = "\"d\" dd/mm";
    EXPECT_EQ(FormatShortDate(day(2007, 3, 5), fs), "d 05.03");
}

TEST(FormatShortDate, FullYearVariant)
{
    // Turns the yy of the Spanish settings into four digits and leaves formats that already have
    // yyyy as they are. 1850 lies before day 0 of the date count, 30 December 1899, so its value
    // is negative.
    EXPECT_EQ(FormatShortDateFullYear(day(1999, 3, 1), spanish()), "01/03/1999");
    EXPECT_EQ(FormatShortDateFullYear(day(1999, 3, 1), american()), "03/01/1999");
    EXPECT_EQ(FormatShortDateFullYear(day(1850, 6, 15), isoStyle()), "1850-06-15");
}

TEST(FormatLongTime, TwentyFourAndTwelveHourClocks)
{
    const TDateTime afternoon = at(1999, 1, 22, 13, 5, 9);
    EXPECT_EQ(FormatLongTime(afternoon, spanish()), "13:05:09");
    EXPECT_EQ(FormatLongTime(afternoon, american()), "01:05:09 PM");
    // On the twelve-hour clock the hours 0 and 12 are both written 12, so only the AM or PM text
    // tells midnight from noon.
    EXPECT_EQ(FormatLongTime(day(1999, 1, 22), american()), "12:00:00 AM");
    EXPECT_EQ(FormatLongTime(at(1999, 1, 22, 12, 0, 0), american()), "12:00:00 PM");
    EXPECT_EQ(FormatLongTime(at(1999, 1, 22, 23, 59, 59), american()), "11:59:59 PM");

    FormatSettings fs = spanish();
    // A single h writes 9 without a zero, and ":" in the format stands for TimeSeparator.
    fs.LongTimeFormat = "h:nn";
    fs.TimeSeparator = ".";
    EXPECT_EQ(FormatLongTime(at(1999, 1, 22, 9, 5, 0), fs), "9.05");
    // After an h, mm means minutes: the expected 05 is the minute, where the month would give 01.
    // The lower-case ampm is replaced by the text of the settings.
    fs.LongTimeFormat = "h:mm:ss ampm";
    fs.TimeAMString = "a. m.";
    fs.TimePMString = "p. m.";
    EXPECT_EQ(FormatLongTime(at(1999, 1, 22, 21, 5, 7), fs), "9.05.07 p. m.");
}

TEST(FormatDateTimeText, DateTimeOrTimeAlone)
{
    // A whole number has no time of day, so only the date is written; 36182.5 adds noon.
    EXPECT_EQ(FormatDateTimeText(36182, spanish()), "22/01/99");
    EXPECT_EQ(FormatDateTimeText(36182.5, spanish()), "22/01/99 12:00:00");
    EXPECT_EQ(FormatDateTimeText(36182.5, american()), "01/22/1999 12:00:00 PM");
    EXPECT_EQ(FormatDateTimeText(1, spanish()), "31/12/99");
    // Day 0 and negative days are written as a time alone. The fraction counts without its sign,
    // so -1.25 is 06:00 and not 18:00.
    EXPECT_EQ(FormatDateTimeText(0.25, spanish()), "06:00:00");
    EXPECT_EQ(FormatDateTimeText(0, spanish()), "00:00:00");
    EXPECT_EQ(FormatDateTimeText(-1.25, spanish()), "06:00:00");
    EXPECT_EQ(FormatDateTimeText(-700000, isoStyle()), "00:00:00");
    // Float noise below a millisecond is no time of day.
    EXPECT_EQ(FormatDateTimeText(36182 + 1e-10, spanish()), "22/01/99");
}

struct DateTextCase {
    const char* text;
    // Zero is free to mark a refusal because the parser accepts no year 0.
    int year; // 0: refused
    int month;
    int day;
};

// The current year is passed in, so results do not depend on the day the tests run. The function
// has to return void for ASSERT_TRUE, and a failed assertion skips the remaining cases of this
// table only.
void expectDates(
    const FormatSettings& fs, int currentYear, const DateTextCase* begin, const DateTextCase* end)
{
    for (const auto* c = begin; c != end; ++c) {
        const auto value = ParseDateText(c->text, fs, currentYear);
        if (c->year == 0) {
            EXPECT_FALSE(value) << "\"" << c->text << "\"";
        } else {
            ASSERT_TRUE(value) << "\"" << c->text << "\"";
            // The outer parentheses are needed because the preprocessor would split the macro
            // arguments at the commas inside the braces.
            EXPECT_EQ(DecodeDate(*value), (CivilDate { c->year, c->month, c->day }))
                << "\"" << c->text << "\"";
        }
    }
}

TEST(ParseDateText, DayFirst)
{
    // A missing year is the current one, and one or two digits fall in the current century, so 99
    // is 2099. Three or more digits are taken literally: 099 is year 99 and 000 is refused. One
    // separator may follow the last number, but not two. Day and month must exist in that year:
    // 29/2/00 passes because 2000 is a leap year, while 1900 is not.
    const DateTextCase cases[] = {
        { "5/3", 2026, 3, 5 },
        { "5/3/07", 2007, 3, 5 },
        { "5/3/99", 2099, 3, 5 },
        { "05/03/2007", 2007, 3, 5 },
        { " 5 / 3 / 2007 ", 2007, 3, 5 },
        { "\t5/3/2007\t", 2007, 3, 5 },
        { "5/3/", 2026, 3, 5 },
        { "5/3/2007/", 2007, 3, 5 },
        { "5/3/2007 / ", 2007, 3, 5 },
        { "5/3/0", 2000, 3, 5 },
        { "1/1/100", 100, 1, 1 },
        { "1/1/0001", 1, 1, 1 },
        { "1/1/099", 99, 1, 1 },
        { "1/1/000", 0, 0, 0 },
        { "31/12/9999", 9999, 12, 31 },
        { "29/2/2024", 2024, 2, 29 },
        { "29/2/00", 2000, 2, 29 },
        { "29/2/2023", 0, 0, 0 },
        { "29/2/1900", 0, 0, 0 },
        { "31/2/99", 0, 0, 0 },
        { "31/4/2007", 0, 0, 0 },
        { "5-3-99", 0, 0, 0 },
        { "5/3/99 10:00", 0, 0, 0 },
        { "", 0, 0, 0 },
        { "   ", 0, 0, 0 },
        { "5", 0, 0, 0 },
        { "5/", 0, 0, 0 },
        { "/5/3", 0, 0, 0 },
        { "5//3", 0, 0, 0 },
        { "5/3//", 0, 0, 0 },
        { "5/3/2007/1", 0, 0, 0 },
        { "5/3/2007x", 0, 0, 0 },
        { "0/3/2007", 0, 0, 0 },
        { "5/0/2007", 0, 0, 0 },
        { "5/13/2007", 0, 0, 0 },
        { "5/3/10000", 0, 0, 0 },
        { "5/3/99999999999", 0, 0, 0 },
        { "+5/3", 0, 0, 0 },
        { "5/3/-7", 0, 0, 0 },
        { "\xd9\xa5/3", 0, 0, 0 },
        { "5 3 2007", 0, 0, 0 },
    };
    expectDates(spanish(), 2026, std::begin(cases), std::end(cases));
}

TEST(ParseDateText, CenturyComesFromTheCurrentYearWithoutWindow)
{
    // Under 1999 the text 5/3/07 means 1907, although 2007 is nearer: the century is copied from
    // the current year and never shifted.
    const DateTextCase cases[] = {
        { "5/3/07", 1907, 3, 5 },
        { "5/3/99", 1999, 3, 5 },
        { "5/3", 1999, 3, 5 },
    };
    expectDates(spanish(), 1999, std::begin(cases), std::end(cases));
}

TEST(ParseDateText, MonthFirstAndYearFirst)
{
    // The order comes from ShortDateFormat alone. 31/12/1999 is refused as month 31 and not tried
    // again with the day first.
    const DateTextCase us[] = {
        { "3/5", 2026, 3, 5 },
        { "3/5/07", 2007, 3, 5 },
        { "12/31/1999", 1999, 12, 31 },
        { "31/12/1999", 0, 0, 0 },
    };
    expectDates(american(), 2026, std::begin(us), std::end(us));

    // With two numbers the order of month and day still follows the format. 5-3-2007 is read as
    // year 5, month 3, day 2007 and refused.
    const DateTextCase iso[] = {
        { "2007-03-05", 2007, 3, 5 },
        { " 2007 - 3 - 5 - ", 2007, 3, 5 },
        { "07-3-5", 2007, 3, 5 },
        { "3-5", 2026, 3, 5 },
        { "2007/03/05", 0, 0, 0 },
        { "5-3-2007", 0, 0, 0 },
    };
    expectDates(isoStyle(), 2026, std::begin(iso), std::end(iso));
}

TEST(ParseDateText, SeparatorsOfOtherShapes)
{
    FormatSettings fs = spanish();
    // The space belongs to the separator, so "5.3.2007" has none and is refused. Additional spaces
    // before it are allowed.
    fs.DateSeparator = ". ";
    const DateTextCase dotted[] = {
        { "5. 3. 2007", 2007, 3, 5 },
        { "5 . 3 . 2007", 2007, 3, 5 },
        { "5.3.2007", 0, 0, 0 },
    };
    expectDates(fs, 2026, std::begin(dotted), std::end(dotted));

    // A string, not a literal: GCC 12 warns of an overlap (-Wrestrict) that
    // cannot happen when a short literal replaces a longer text.
    fs.DateSeparator = std::string(" ");
    // When the separator is itself a space, a run of spaces counts as one and not as empty fields.
    const DateTextCase spaced[] = {
        { "5 3 2007", 2007, 3, 5 },
        { "5   3   2007", 2007, 3, 5 },
        { "5 3", 2026, 3, 5 },
        { "5/3/2007", 0, 0, 0 },
    };
    expectDates(fs, 2026, std::begin(spaced), std::end(spaced));
}

TEST(ParseDateText, ReadsBackWhatTheFormatsWrite)
{
    for (const FormatSettings& fs : { spanish(), american(), isoStyle() }) {
        // A step of 997 days visits about 3,660 dates for each of the settings, spread over
        // different days, months and leap years. Four-digit years are needed here, because two
        // digits would lose the century.
        for (TDateTime t = day(1, 1, 1); t <= day(9999, 12, 31); t += 997) {
            const auto back = ParseDateText(FormatShortDateFullYear(t, fs), fs, 2026);
            ASSERT_TRUE(back) << FormatShortDateFullYear(t, fs);
            // Whole days are exact in a double, so plain equality is enough.
            EXPECT_EQ(*back, t);
        }
        // A two-digit year comes back in the current century.
        for (TDateTime t = day(2000, 1, 1); t <= day(2099, 12, 31); t += 37) {
            const auto back = ParseDateText(FormatShortDate(t, fs), fs, 2026);
            ASSERT_TRUE(back) << FormatShortDate(t, fs);
            EXPECT_EQ(*back, t);
        }
    }
}

} // namespace
