#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/locale/DateTime.h"
#include "platform/locale/FormatSettings.h"

namespace vandrel {

/// An amount as currency text: symbol in its place, thousands separators,
/// CurrencyDecimals decimals, the negative format; at most 15 significant
/// digits (digits past the 15th are written as 0).
std::string FormatCurrencyText(double amount, const FormatSettings& fs);

/// An amount as plain fixed-point edit text: CurrencyDecimals decimals, the
/// decimal separator, a leading "-" when negative, no symbol, no grouping.
std::string FormatFixedText(double amount, const FormatSettings& fs);

/// The general number format of the report: rounded to 15 significant
/// digits, positional notation, no grouping, trailing fraction zeros and a
/// bare separator dropped, "-" before a negative value, zero as "0".
std::string FormatGeneralNumber(double value, const FormatSettings& fs);

/// Reads typed amount text: blanks around, optional sign, digits with at
/// most one decimal separator, optional exponent (E or e, optional sign,
/// digits). Returns nullopt when the text is not such a number, or when it
/// overflows a double. The caller decides what empty text means (see
/// IsBlank).
std::optional<double> ParseAmountText(std::string_view text, const FormatSettings& fs);

/// True when text holds nothing but blanks.
bool IsBlank(std::string_view text);

/// The whole day of t in the short date format.
std::string FormatShortDate(TDateTime t, const FormatSettings& fs);

/// The time of day of t in the long time format.
std::string FormatLongTime(TDateTime t, const FormatSettings& fs);

/// A date-time as a date text: t >= 1 with no time of day gives the short
/// date; t >= 1 with a time of day gives the short date, a blank and the
/// long time; t < 1 gives the long time alone.
std::string FormatDateTimeText(TDateTime t, const FormatSettings& fs);

/// Reads typed date text by the date rules: numbers separated by the date
/// separator with blanks allowed around them, order from the short date
/// format, two numbers meaning day and month of currentYear, a year below
/// 100 placed in currentYear's century, a trailing separator and blanks
/// allowed, nothing else left over, impossible days refused.
std::optional<TDateTime> ParseDateText(std::string_view text, const FormatSettings& fs,
                                       int currentYear);

} // namespace vandrel
