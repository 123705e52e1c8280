#pragma once

#include <string>
#include <string_view>

namespace vandrel {

/// The user's regional settings for amounts, dates and times. Every text
/// rule of the program takes its separators and orders from one of these,
/// never from the C library's current locale. Texts are UTF-8.
struct FormatSettings {
    std::string CurrencyString = "$"; ///< the currency symbol
    /// Place of the symbol for positive amounts: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int CurrencyFormat = 0;
    /// Format of negative amounts, 0..15:
    ///  0 ($1)   1 -$1   2 $-1   3 $1-   4 (1$)   5 -1$   6 1-$   7 1$-
    ///  8 -1 $   9 -$ 1 10 1 $- 11 $ 1- 12 $ -1  13 1- $ 14 ($ 1) 15 (1 $)
    int NegCurrFormat = 1;
    int CurrencyDecimals = 2;
    std::string ThousandSeparator = ","; ///< may be empty or several bytes
    std::string DecimalSeparator = "."; ///< never empty
    /// Short date format in d/m/y letters with the date separator written as
    /// "/": "dd/mm/yy", "m/d/yyyy", "yyyy/mm/dd".
    std::string ShortDateFormat = "m/d/yyyy";
    std::string DateSeparator = "/";
    /// Long time format in h/n/s letters, ":" standing for the time
    /// separator, "AMPM" for the morning/afternoon marker: "hh:nn:ss",
    /// "h:nn:ss AMPM".
    std::string LongTimeFormat = "h:nn:ss AMPM";
    std::string TimeSeparator = ":";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";

    friend bool operator==(const FormatSettings&, const FormatSettings&) = default;
};

/// Reads the settings from the process locale: LC_MONETARY (currency
/// fields), LC_NUMERIC (separators) and LC_TIME (date and time formats),
/// each category on its own, as setlocale last set them (the program must
/// have called setlocale(LC_ALL, "") to follow the environment). Call again
/// to follow a change of locale. Not thread-safe (localeconv).
///
/// Fields a locale leaves unset keep this struct's defaults (currency
/// decimals 2). The separators come from LC_NUMERIC for amounts of money too;
/// a thousands separator equal to the decimal one is dropped. strftime date
/// formats become d/m/y letters ("%d/%m/%y" is "dd/mm/yy", "%e" is "d",
/// month names become "mm", weekdays are dropped), the first text between
/// two fields being the date separator; time formats become h/n/s letters
/// ("%T" is "hh:nn:ss", "%r" the locale's 12-hour format with "AMPM").
FormatSettings ReadFormatSettings();

/// A letter format with the separator its marks stand for.
struct LetterFormat {
    std::string letters; ///< empty when the source had no field
    std::string separator; ///< the first text between two fields
    friend bool operator==(const LetterFormat&, const LetterFormat&) = default;
};

/// The d/m/y letters of a strftime date format, "/" marking the separator:
/// "%d.%m.%Y" gives "dd/mm/yyyy" and ".". Adjacent fields get "/" as their
/// separator; text outside the fields is dropped.
LetterFormat DateFormatFromStrftime(std::string_view format);

/// The h/n/s letters of a strftime time format, ":" marking the separator,
/// "AMPM" the marker; "%r" stands for twelveHourFormat (or "%I:%M:%S %p"
/// when that is empty). Other text is kept, quoted when it holds letters.
LetterFormat TimeFormatFromStrftime(std::string_view format, std::string_view twelveHourFormat);

} // namespace vandrel
