// Currency and TDateTime: the value types under the text rules.
#include "platform/locale/Currency.h"
#include "platform/locale/DateTime.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace vandrel;

namespace {

// The expected number is the stored integer, in ten-thousandths of a unit: 1.25 is held as 12500.
struct CurrencyCase {
    double amount;
    std::int64_t expected;
};

TEST(CurrencyFromDouble, RoundsTheExactProductHalfToEven)
{
    // 0.03125 times 10,000 is 312.5 and goes to the even 312, while 0.09375 gives 937.5 and goes
    // to 938. The double for 0.00025 lies slightly above it, so the exact product is just over 2.5
    // and gives 3; rounding the product to a double first would make it 2.5 and give 2.
    const CurrencyCase cases[] = {
        { 0.0, 0 },
        { 1.25, 12500 },
        { -1.25, -12500 },
        { 12.5, 125000 },
        // m/32 with m odd: the product is exactly a half.
        { 0.03125, 312 },
        { 0.09375, 938 },
        { 0.15625, 1562 },
        { -0.03125, -312 },
        { -0.09375, -938 },
        { 1000000.03125, 10000000312 },
        // The double nearest the typed text lies off the half: its exact
        // product decides, not the product rounded to a double (which is a
        // half in every one of these).
        { 0.00005, 1 },
        { 0.00025, 3 },
        { 0.00035, 3 },
        { 0.00015, 1 },
        { -0.00025, -3 },
        { 2.675, 26750 },
        { 0.0001, 1 },
        { 922337203685477.5, 9223372036854775000 },
    };
    for (const auto& c : cases) {
        const auto result = Currency::fromDouble(c.amount);
        ASSERT_TRUE(result) << c.amount;
        EXPECT_EQ(result->value, c.expected) << c.amount;
    }
}

TEST(CurrencyFromDouble, RefusesWhatDoesNotFit)
{
    for (double amount : {
             // Times 10,000 this is 9.3e18, above the largest 64-bit integer of about 9.22e18.
             // Infinities and NaN have no integer at all and must be turned away before a
             // conversion.
             9.3e14,
             -9.3e14,
             1e300,
             std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN(),
         }) {
        EXPECT_FALSE(Currency::fromDouble(amount)) << amount;
    }
    // 2^63 / 10,000 itself is just out.
    EXPECT_FALSE(Currency::fromDouble(922337203685477.5808));
}

TEST(CurrencyFromDouble, RoundTripsThroughToDouble)
{
    for (double amount : { 50.0, -20.0, 7.5, 0.0001, 123456.789 }) {
        const auto c = Currency::fromDouble(amount);
        ASSERT_TRUE(c);
        // The comparison allows a few units in the last place, since amounts such as 0.0001 have
        // no exact binary form.
        EXPECT_DOUBLE_EQ(c->toDouble(), amount);
    }
}

TEST(CurrencyArithmetic, IsExactAndReportsOverflow)
{
    constexpr auto maxValue = std::numeric_limits<std::int64_t>::max();
    constexpr auto minValue = std::numeric_limits<std::int64_t>::min();
    // Amounts are given as stored integers: 20 minus 50 is -30, held as -300000.
    EXPECT_EQ(Currency::subtract({ 200000 }, { 500000 }), Currency { -300000 });
    EXPECT_EQ(Currency::add({ 1 }, { 2 }), Currency { 3 });
    EXPECT_EQ(Currency::subtract({ maxValue }, { 1 }), Currency { maxValue - 1 });
    EXPECT_FALSE(Currency::subtract({ minValue }, { 1 }));
    EXPECT_FALSE(Currency::subtract({ maxValue }, { -1 }));
    // The smallest value has no positive counterpart in 64 bits, so this difference does not fit.
    // Subtracting by adding the negated operand would go wrong here.
    EXPECT_FALSE(Currency::subtract({ 0 }, { minValue }));
    EXPECT_FALSE(Currency::add({ maxValue }, { 1 }));
    EXPECT_FALSE(Currency::add({ minValue }, { -1 }));
    // Only the result has to fit. The two extremes are allowed as operands because their sum is
    // -1.
    EXPECT_EQ(Currency::add({ maxValue }, { minValue }), Currency { -1 });
}

struct DateCase {
    int year;
    int month;
    int day;
    double serial;
};

TEST(DateTimeEncoding, KnownDays)
{
    // Serial 0 is 30 December 1899 and earlier days are negative. 1900 has no leap day: 1 January
    // is 2, and 2 + 31 + 28 makes 1 March 61. The Gregorian rules are carried back to year 1
    // without a gap.
    const DateCase cases[] = {
        { 1899, 12, 30, 0 },
        { 1899, 12, 31, 1 },
        { 1900, 1, 1, 2 },
        { 1900, 3, 1, 61 },
        { 1999, 1, 22, 36182 },
        { 2000, 2, 29, 36585 },
        { 1752, 9, 14, -53797 },
        { 1, 1, 1, -693593 },
        { 9999, 12, 31, 2958465 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial) << c.year << "-" << c.month;
        EXPECT_EQ(DecodeDate(c.serial), (CivilDate { c.year, c.month, c.day })) << c.serial;
    }
}

TEST(DateTimeEncoding, EveryDayFromYear1To9999RoundTrips)
{
    // The day before the first serial, so that the first pass through the loop has something to
    // follow. It is never checked itself, and IsValidDate would refuse its year 0.
    CivilDate previous { 0, 12, 31 };
    for (int serial = -693593; serial <= 2958465; ++serial) {
        const CivilDate date = DecodeDate(serial);
        // ASSERT stops at the first bad day; the loop runs over 3,652,059 of them and would
        // otherwise flood the output.
        ASSERT_TRUE(IsValidDate(date.year, date.month, date.day)) << serial;
        ASSERT_EQ(EncodeDate(date.year, date.month, date.day), serial);
        // Consecutive serials are consecutive days.
        const bool nextDay = date.day == previous.day + 1 && date.month == previous.month;
        // The first of a month follows either the month before or, in January, the turn of the
        // year.
        const bool nextMonth
            = date.day == 1 && (date.month == previous.month + 1 || date.month == 1);
        ASSERT_TRUE(nextDay || nextMonth) << serial;
        previous = date;
    }
}

TEST(DateTimeEncoding, ValidDates)
{
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
    EXPECT_TRUE(IsValidDate(2024, 2, 29));
    // A century year is a leap year only when 400 divides it: 1900 is not, 2000 is.
    EXPECT_FALSE(IsValidDate(1900, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 4, 31));
    EXPECT_TRUE(IsValidDate(2023, 12, 31));
    EXPECT_FALSE(IsValidDate(2023, 13, 1));
    EXPECT_FALSE(IsValidDate(2023, 0, 1));
    EXPECT_FALSE(IsValidDate(2023, 1, 0));
    EXPECT_FALSE(IsValidDate(0, 1, 1));
    EXPECT_FALSE(IsValidDate(10000, 1, 1));
}

TEST(DateTimeEncoding, TimeOfDayAndDaysBeforeTheEpoch)
{
    // The whole part names the day, before the epoch as after it.
    EXPECT_EQ(DecodeDate(36182.75), (CivilDate { 1999, 1, 22 }));
    // The fraction is cut off towards zero, so -1.25 belongs to day -1, 29 December. Rounding down
    // would give -2 and the 28th.
    EXPECT_EQ(DecodeDate(-1.25), (CivilDate { 1899, 12, 29 }));
    EXPECT_EQ(DecodeDate(-0.5), (CivilDate { 1899, 12, 30 }));
    EXPECT_EQ(DateOf(-1.25), -1.0);
    EXPECT_EQ(DateOf(36182.75), 36182.0);

    const CivilTime evening = DecodeTime(36182.75);
    EXPECT_EQ(evening.hour, 18);
    EXPECT_EQ(evening.minute, 0);
    // The fraction counts forward from midnight whatever the sign of the serial: 0.25 of a day is
    // 06:00, not 18:00.
    const CivilTime morning = DecodeTime(-1.25);
    EXPECT_EQ(morning.hour, 6);
    EXPECT_EQ(morning.minute, 0);

    // Day 10 at 13:05:09.123, built from 47109 whole seconds and 0.123 more, each divided by the
    // 86400 seconds of a day.
    const double t = 10.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0 + 0.123 / 86400.0;
    const CivilTime time = DecodeTime(t);
    EXPECT_EQ(time.hour, 13);
    EXPECT_EQ(time.minute, 5);
    EXPECT_EQ(time.second, 9);
    EXPECT_EQ(time.millisecond, 123);

    // A hair before midnight stays on its own day.
    const CivilTime late = DecodeTime(36182.9999999999);
    // The serial is about 9 microseconds short of midnight. Rounding to the nearest millisecond
    // would give 24:00:00.000, so the time has to stop at 23:59:59.999 to agree with the date
    // below.
    EXPECT_EQ(late.hour, 23);
    EXPECT_EQ(late.minute, 59);
    EXPECT_EQ(late.second, 59);
    EXPECT_EQ(late.millisecond, 999);
    EXPECT_EQ(DecodeDate(36182.9999999999), (CivilDate { 1999, 1, 22 }));
}

TEST(IsoDate, WritesAndReadsTheStoredForm)
{
    EXPECT_EQ(ToIsoDate(36182), "1999-01-22");
    // The stored form has no time; the fraction is dropped, not rounded up to the 23rd.
    EXPECT_EQ(ToIsoDate(36182.75), "1999-01-22");
    EXPECT_EQ(ToIsoDate(-693593), "0001-01-01");
    EXPECT_EQ(ToIsoDate(2958465), "9999-12-31");
    EXPECT_EQ(FromIsoDate("1999-01-22"), 36182.0);
    EXPECT_EQ(FromIsoDate("0001-01-01"), -693593.0);
    EXPECT_EQ(FromIsoDate("2000-02-29"), 36585.0);
    // The stored form is exact: four, two and two digits with "-" between them, no blanks or
    // signs, and a date that exists. Leniency towards typed dates belongs to ParseDateText.
    for (const char* bad : {
             "",
             "1999-1-22",
             "1999-01-22 ",
             " 1999-01-22",
             "1999/01/22",
             "1999-02-30",
             "1900-02-29",
             "0000-01-01",
             "1999-13-01",
             "+999-01-22",
             "99-01-22",
             "1999-01-2x",
         }) {
        EXPECT_FALSE(FromIsoDate(bad)) << bad;
    }
}

} // namespace
