#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/locale/DateTime.h"
#include "platform/locale/FormatSettings.h"

namespace vandrel {

/// An amount as currency text: symbol in its place, thousands separators
/// every three digits, CurrencyDecimals decimals, the negative format; at
/// most 15 significant digits (digits past the 15th are written as 0). The
/// value is rounded to 15 significant digits first, then to the decimals
/// with a half away from zero (2.675 gives 2.68). A value that rounds to
/// zero has no sign. NaN and infinities give "NAN", "INF", "-INF".
std::string FormatCurrencyText(double amount, const FormatSettings& fs);

/// An amount as plain fixed-point edit text: CurrencyDecimals decimals, the
/// decimal separator, a leading "-" when negative, no symbol, no grouping.
/// Rounded as FormatCurrencyText.
std::string FormatFixedText(double amount, const FormatSettings& fs);

/// The general number format of the report: rounded to 15 significant
/// digits, positional notation, no grouping, trailing fraction zeros and a
/// bare separator dropped, "-" before a negative value, zero as "0". Every
/// magnitude is written this way, digits past the 15th significant one as
/// zeros: 1.5E15 is "1500000000000000", 1E-7 is "0,0000001".
std::string FormatGeneralNumber(double value, const FormatSettings& fs);

/// A count of ten-thousandths of money wider than Currency's, so that a sum
/// of many amounts never overflows.
__extension__ typedef __int128 TenThousandths;

/// How many decimals FormatAmountText writes.
enum class AmountDecimals {
    Kept, ///< every decimal the amount has, but never fewer than CurrencyDecimals
    Currency, ///< rounded to CurrencyDecimals (0 to 4), a half away from zero
};

/// An amount of ten-thousandths as message text, exact (no floating point):
/// the whole part grouped by ThousandSeparator every three digits, then
/// DecimalSeparator and the decimals; a leading "-" when negative, none for
/// a value written as zero; no symbol. Kept is for a message that names one
/// stored value (nothing of it is lost); Currency for totals shown as money.
std::string FormatAmountText(
    TenThousandths amount, const FormatSettings& fs, AmountDecimals decimals);

/// An amount as another program may have stored it, a double of any
/// magnitude, as message text. One that Currency holds is written as
/// FormatAmountText writes its ten-thousandths, every decimal kept. One
/// past Currency's range has no short exact text: it is written as the
/// shortest decimal text that reads back as the same double, positional or
/// with an exponent, whichever is shorter ("1e+300", "-2,5e+20" with a
/// decimal comma); positional, it is grouped and has at least the
/// currency's decimals, as FormatAmountText's. NaN and infinities give
/// "NAN", "INF", "-INF".
std::string FormatStoredAmountText(double amount, const FormatSettings& fs);

/// Reads typed amount text: blanks around, optional sign, digits with at
/// most one decimal separator, optional exponent (E or e, optional sign,
/// digits). Blanks are spaces and tabs; thousands separators are not
/// accepted. Returns nullopt when the text is not such a number, when it
/// overflows a double, and for blank text: the caller decides what empty
/// text means (see IsBlank). A value too small for a double reads as 0.
std::optional<double> ParseAmountText(std::string_view text, const FormatSettings& fs);

/// True when text holds nothing but blanks (spaces and tabs).
bool IsBlank(std::string_view text);

/// True when both texts are the same but for the case of ASCII letters, as
/// names of columns and fields are compared.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

/// The whole day of t in the short date format: d and dd the day, m and mm
/// the month (numbers; longer runs as mm), yy the year's last two digits,
/// yyy and yyyy the four-digit year; "/" stands for DateSeparator; text in
/// quotes is copied; letters are read in either case.
std::string FormatShortDate(TDateTime t, const FormatSettings& fs);

/// As FormatShortDate, but every year field is written with four digits, so
/// ParseDateText reads the text back as exactly the same day in any century.
std::string FormatShortDateFullYear(TDateTime t, const FormatSettings& fs);

/// The whole day of t as ParseDateText reads it back in any century,
/// whatever the short date format writes (month names, literal text): day,
/// month and year in the format's order (that of its first d, m or y),
/// joined by DateSeparator, day and month as numbers as wide as the
/// format's last run of their letter (two digits for a run of two or more),
/// the year with four digits.
std::string FormatNumericDate(TDateTime t, const FormatSettings& fs);

/// The time of day of t in the long time format: h/hh hours, n/nn (or m/mm)
/// minutes, s/ss seconds, z/zzz milliseconds, AMPM the marker, and a
/// 12-hour clock when the marker is present; ":" stands for TimeSeparator;
/// text in quotes is copied.
std::string FormatLongTime(TDateTime t, const FormatSettings& fs);

/// A date-time as a date text: t >= 1 with no time of day gives the short
/// date; t >= 1 with a time of day gives the short date, a blank and the
/// long time; t < 1 gives the long time alone. A time that rounds to
/// 00:00:00.000 counts as no time of day.
std::string FormatDateTimeText(TDateTime t, const FormatSettings& fs);

/// Reads typed date text by the date rules: numbers separated by the date
/// separator with blanks allowed around them, order from the short date
/// format, two numbers meaning day and month of currentYear, a year below
/// 100 typed with one or two digits placed in currentYear's century (no
/// sliding window; "0007" stays the year 7), a trailing separator and blanks
/// allowed, nothing else left over, impossible days refused. Numbers are
/// ASCII digits; blanks are spaces and tabs; years run from 1 to 9999. Empty
/// or blank text gives nullopt.
std::optional<TDateTime> ParseDateText(
    std::string_view text, const FormatSettings& fs, int currentYear);

} // namespace vandrel
