#include "platform/locale/DateTime.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vandrel {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar, by
// counting whole 400-year eras from 0000-03-01 (the year then ends with
// February, so the leap day is the last day of its year).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const int shiftedMonth = m > 2 ? m - 3 : m + 9;
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + d - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct Civil64 {
    std::int64_t year;
    int month;
    int day;
};

Civil64 civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return { year, month, day };
}

// Constant-initialised, so that dates built during other files' static
// initialisation are right too.
constexpr std::int64_t epochDays = daysFromCivil(1899, 12, 30);

// Beyond this many days from the epoch the calendar fields would not fit an
// int; such values (and NaN) decode as the epoch itself.
constexpr double dayLimit = 500'000'000.0;

std::int64_t wholeDays(TDateTime t)
{
    if (!(std::fabs(t) < dayLimit)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::trunc(t));
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int lengths[12] = {
        31,
        28,
        31,
        30,
        31,
        30,
        31,
        31,
        30,
        31,
        30,
        31,
    };
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

void appendPadded(std::string& out, int value, int width)
{
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    for (auto length = static_cast<int>(end - buffer); length < width; ++length) {
        out += '0';
    }
    out.append(buffer, end);
}

} // namespace

bool IsValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1
        && day <= daysInMonth(year, month);
}

TDateTime EncodeDate(int year, int month, int day)
{
    return static_cast<TDateTime>(daysFromCivil(year, month, day) - epochDays);
}

CivilDate DecodeDate(TDateTime t)
{
    const Civil64 civil = civilFromDays(wholeDays(t) + epochDays);
    return { static_cast<int>(civil.year), civil.month, civil.day };
}

CivilTime DecodeTime(TDateTime t)
{
    constexpr std::int64_t msPerDay = 86'400'000;
    if (!(std::fabs(t) < dayLimit)) {
        return {};
    }
    const double fraction = std::fabs(t - std::trunc(t));
    // Rounding to the millisecond may reach the next midnight; the day of t
    // does not move with it, so the time stays at the day's last millisecond.
    std::int64_t ms = std::llround(fraction * static_cast<double>(msPerDay));
    if (ms >= msPerDay) {
        ms = msPerDay - 1;
    }
    CivilTime time;
    time.millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    time.second = static_cast<int>(ms % 60);
    ms /= 60;
    time.minute = static_cast<int>(ms % 60);
    time.hour = static_cast<int>(ms / 60);
    return time;
}

TDateTime DateOf(TDateTime t)
{
    return static_cast<TDateTime>(wholeDays(t));
}

std::string ToIsoDate(TDateTime t)
{
    const CivilDate date = DecodeDate(t);
    std::string text;
    text.reserve(10);
    appendPadded(text, date.year, 4);
    text += '-';
    appendPadded(text, date.month, 2);
    text += '-';
    appendPadded(text, date.day, 2);
    return text;
}

std::optional<TDateTime> FromIsoDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    auto field = [&](std::size_t from, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = field(0, 4);
    const auto month = field(5, 2);
    const auto day = field(8, 2);
    if (!year || !month || !day || !IsValidDate(*year, *month, *day)) {
        return std::nullopt;
    }
    return EncodeDate(*year, *month, *day);
}

} // namespace vandrel
