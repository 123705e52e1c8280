#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

/// Days since 30 December 1899 (day 0); the fraction is the time of day.
/// 22 January 1999 is 36182. Before the epoch the whole part still names the
/// day and the fraction's size the time: -1.25 is 29 December 1899, 06:00.
using TDateTime = double;

struct CivilDate {
    int year = 1900;
    int month = 1;
    int day = 1;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

/// True when y-m-d is a day of the proleptic Gregorian calendar, years 1..9999.
bool IsValidDate(int year, int month, int day);

/// The TDateTime of midnight at the start of y-m-d. Requires IsValidDate.
TDateTime EncodeDate(int year, int month, int day);

/// The calendar day of t: its whole part (truncated towards zero) as the
/// count of days, so the time of day never moves the day, before the epoch
/// too. NaN and values beyond +-500 million days decode as 30 December 1899.
CivilDate DecodeDate(TDateTime t);

/// The time of day of t (the size of its fraction) as hours, minutes,
/// seconds and milliseconds, rounded to the millisecond but never past
/// 23:59:59.999 of the same day.
struct CivilTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};
CivilTime DecodeTime(TDateTime t);

/// The whole day of t, the time of day dropped (truncated towards zero).
TDateTime DateOf(TDateTime t);

/// "YYYY-MM-DD", the stored form of the day of t (years 1..9999).
std::string ToIsoDate(TDateTime t);

/// Reads "YYYY-MM-DD" (nothing else); nullopt for any other text or an
/// impossible day.
std::optional<TDateTime> FromIsoDate(std::string_view text);

} // namespace vandrel
