#pragma once

// The regional settings the tests use: Spanish, US and an ISO-style one.

#include "platform/locale/FormatSettings.h"

namespace vandrel::testing {

inline FormatSettings SpanishSettings()
{
    FormatSettings fs;
    fs.CurrencyString = "€";
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    fs.CurrencyDecimals = 2;
    fs.ThousandSeparator = ".";
    fs.DecimalSeparator = ",";
    fs.ShortDateFormat = "dd/mm/yy";
    fs.DateSeparator = "/";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.TimeSeparator = ":";
    return fs;
}

inline FormatSettings AmericanSettings()
{
    FormatSettings fs;
    fs.CurrencyString = "$";
    fs.CurrencyFormat = 0;
    fs.NegCurrFormat = 1;
    fs.CurrencyDecimals = 2;
    fs.ThousandSeparator = ",";
    fs.DecimalSeparator = ".";
    fs.ShortDateFormat = "mm/dd/yyyy";
    fs.DateSeparator = "/";
    fs.LongTimeFormat = "hh:nn:ss AMPM";
    fs.TimeSeparator = ":";
    fs.TimeAMString = "AM";
    fs.TimePMString = "PM";
    return fs;
}

// Year first with "-", a symbol before the number with a blank, and a
// thousands separator of several bytes (U+202F).
inline FormatSettings IsoStyleSettings()
{
    FormatSettings fs;
    fs.CurrencyString = "CHF";
    fs.CurrencyFormat = 2;
    fs.NegCurrFormat = 12;
    fs.CurrencyDecimals = 2;
    fs.ThousandSeparator = "\u202f";
    fs.DecimalSeparator = ".";
    fs.ShortDateFormat = "yyyy/mm/dd";
    fs.DateSeparator = "-";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.TimeSeparator = ":";
    return fs;
}

} // namespace vandrel::testing
