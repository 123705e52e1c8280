#pragma once

// The regional settings the tests use: Spanish, US and an ISO-style one.
// Each is built whole rather than assigned to field by field: GCC 12 warns
// of an overlap (-Wrestrict) that cannot happen when a short literal is
// assigned to a string.

#include "platform/locale/FormatSettings.h"

namespace vandrel::testing {

inline FormatSettings SpanishSettings()
{
    return FormatSettings {
        .CurrencyString = "€",
        .CurrencyFormat = 3,
        .NegCurrFormat = 8,
        .CurrencyDecimals = 2,
        .ThousandSeparator = ".",
        .DecimalSeparator = ",",
        .ShortDateFormat = "dd/mm/yy",
        .DateSeparator = "/",
        .LongTimeFormat = "hh:nn:ss",
        .TimeSeparator = ":",
    };
}

inline FormatSettings AmericanSettings()
{
    return FormatSettings {
        .CurrencyString = "$",
        .CurrencyFormat = 0,
        .NegCurrFormat = 1,
        .CurrencyDecimals = 2,
        .ThousandSeparator = ",",
        .DecimalSeparator = ".",
        .ShortDateFormat = "mm/dd/yyyy",
        .DateSeparator = "/",
        .LongTimeFormat = "hh:nn:ss AMPM",
        .TimeSeparator = ":",
        .TimeAMString = "AM",
        .TimePMString = "PM",
    };
}

// Year first with "-", a symbol before the number with a blank, and a
// thousands separator of several bytes (U+202F).
inline FormatSettings IsoStyleSettings()
{
    return FormatSettings {
        .CurrencyString = "CHF",
        .CurrencyFormat = 2,
        .NegCurrFormat = 12,
        .CurrencyDecimals = 2,
        .ThousandSeparator = "\u202f",
        .DecimalSeparator = ".",
        .ShortDateFormat = "yyyy/mm/dd",
        .DateSeparator = "-",
        .LongTimeFormat = "hh:nn:ss",
        .TimeSeparator = ":",
    };
}

} // namespace vandrel::testing
