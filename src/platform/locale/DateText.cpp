// The date and time halves of the text rules (TextRules.h).
#include "platform/locale/TextRules.h"

#include <charconv>

namespace vandrel {

namespace {

// Folds ASCII letters only and ignores the C locale, so format letters match in either case and
// other bytes pass through unchanged.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isBlankChar(char c)
{
    return c == ' ' || c == '\t';
}

// Pads with leading zeros up to `width`, which is a minimum and never cuts: 5 at width 2 gives
// "05", 2024 at width 1 gives "2024".
void appendNumber(std::string& out, int value, int width)
{
    // The longest int takes 11 characters with its sign, so the conversion cannot run out of room
    // and its error code is not checked.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    for (auto length = result.ptr - buffer; length < width; ++length) {
        out += '0';
    }
    out.append(buffer, result.ptr);
}

// `letter` must already be lower case, since only the format's side is folded. When it is the
// folded character at `from`, the result is at least 1, which is what keeps the callers' loops
// moving.
std::size_t runLength(std::string_view format, std::size_t from, char letter)
{
    std::size_t end = from;
    while (end < format.size() && lower(format[end]) == letter) {
        ++end;
    }
    return end - from;
}

// Text in double or single quotes is copied without its quotes. Returns
// false when format[i] opens no quote.
bool copyQuoted(std::string_view format, std::size_t& i, std::string& out)
{
    const char quote = format[i];
    if (quote != '"' && quote != '\'') {
        return false;
    }
    const std::size_t close = format.find(quote, i + 1);
    // An unclosed quote runs to the end of the format. The other kind of quote inside the text is
    // copied like any character.
    const std::size_t end = close == std::string_view::npos ? format.size() : close;
    out.append(format.substr(i + 1, end - i - 1));
    i = end == format.size() ? end : end + 1;
    return true;
}

// Returns a reference that outlives the call: to the caller's settings, or to a static "/" when
// they hold no separator. ParseDateText relies on the result not being empty, because an empty
// separator would match anywhere.
const std::string& dateSeparatorOf(const FormatSettings& fs)
{
    static const std::string slash = "/";
    return fs.DateSeparator.empty() ? slash : fs.DateSeparator;
}

// Walks the format once, each branch moving `i` past what it used. Runs of d, m and y become
// numbers, "/" becomes the configured separator, and the rest is copied. A run of three or more d
// or m still gives a two-digit number, not a name.
std::string formatDate(TDateTime t, const FormatSettings& fs, bool fullYear)
{
    const CivilDate date = DecodeDate(t);
    const std::string_view format = fs.ShortDateFormat;
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        if (copyQuoted(format, i, out)) {
            continue;
        }
        const char letter = lower(format[i]);
        if (letter == 'd' || letter == 'm' || letter == 'y') {
            const std::size_t length = runLength(format, i, letter);
            i += length;
            if (letter == 'd') {
                appendNumber(out, date.day, length >= 2 ? 2 : 1);
            } else if (letter == 'm') {
                // A run of one or two y gives two digits (2024 becomes "24") unless `fullYear` is
                // set; longer runs give four in both cases.
                appendNumber(out, date.month, length >= 2 ? 2 : 1);
            } else if (length <= 2 && !fullYear) {
                appendNumber(out, date.year % 100, 2);
            } else {
                appendNumber(out, date.year, 4);
            }
        } else if (format[i] == '/') {
            out += dateSeparatorOf(fs);
            ++i;
        } else {
            out += format[i++];
        }
    }
    return out;
}

bool hasTime(const CivilTime& time)
{
    return time.hour != 0 || time.minute != 0 || time.second != 0 || time.millisecond != 0;
}

// `digits` counts the characters typed, leading zeros included, so that ParseDateText can tell
// "07" from "0007" although both have the value 7.
struct TypedNumber {
    int value;
    std::size_t digits;
};

// Reads an unsigned run of ASCII digits; nullopt when there is none. Values
// past any field's range saturate, so they are refused later.
std::optional<TypedNumber> readNumber(std::string_view text, std::size_t& i)
{
    const std::size_t from = i;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Growth stops once the value has six digits, so it stays at or below 999,999 and cannot
        // overflow. Further digits are still consumed and counted.
        if (value < 100'000) {
            value = value * 10 + (text[i] - '0');
        }
        ++i;
    }
    if (i == from) {
        return std::nullopt;
    }
    return TypedNumber { value, i - from };
}

void skipBlanks(std::string_view text, std::size_t& i)
{
    while (i < text.size() && isBlankChar(text[i])) {
        ++i;
    }
}

// Blanks, then the separator. A separator made of blanks is found among the
// blanks skipped.
bool readSeparator(std::string_view text, std::size_t& i, std::string_view separator)
{
    const std::size_t from = i;
    skipBlanks(text, i);
    if (text.substr(i).starts_with(separator)) {
        i += separator.size();
        return true;
    }
    // With " " as the separator, the skip above has already eaten it, so the search is repeated
    // from where the blanks began. When both tries fail, `i` stays after the blanks.
    if (text.substr(from).starts_with(separator)) {
        i = from + separator.size();
        return true;
    }
    return false;
}

enum class DateOrder {
    MonthDayYear,
    DayMonthYear,
    YearMonthDay,
};

// The first d, m or y outside quotes decides the order alone: "dd.mm.yyyy" is day first. A format
// with none of them counts as month first.
DateOrder dateOrderOf(std::string_view format)
{
    std::string ignored;
    for (std::size_t i = 0; i < format.size();) {
        if (copyQuoted(format, i, ignored)) {
            continue;
        }
        switch (lower(format[i++])) {
        case 'd':
            return DateOrder::DayMonthYear;
        case 'y':
            return DateOrder::YearMonthDay;
        case 'm':
            return DateOrder::MonthDayYear;
        default:
            break;
        }
    }
    return DateOrder::MonthDayYear;
}

} // namespace

std::string FormatShortDate(TDateTime t, const FormatSettings& fs)
{
    return formatDate(t, fs, false);
}

std::string FormatShortDateFullYear(TDateTime t, const FormatSettings& fs)
{
    return formatDate(t, fs, true);
}

// Takes only the order and the digit widths from the short format; its literal text is dropped and
// the year always has four digits. With "." as separator, 5 March 2024 under "yyyy-mm-dd" gives
// "2024.03.05".
std::string FormatNumericDate(TDateTime t, const FormatSettings& fs)
{
    const CivilDate date = DecodeDate(t);
    const std::string_view format = fs.ShortDateFormat;
    int dayWidth = 1;
    int monthWidth = 1;
    std::string ignored;
    for (std::size_t i = 0; i < format.size();) {
        if (copyQuoted(format, i, ignored)) {
            continue;
        }
        const char letter = lower(format[i]);
        const std::size_t length = runLength(format, i, letter);
        if (letter == 'd') {
            dayWidth = length >= 2 ? 2 : 1;
        } else if (letter == 'm') {
            monthWidth = length >= 2 ? 2 : 1;
        }
        i += length;
    }
    const std::string& separator = dateSeparatorOf(fs);
    std::string out;
    auto add = [&](int value, int width) {
        if (!out.empty()) {
            out += separator;
        }
        appendNumber(out, value, width);
    };
    switch (dateOrderOf(format)) {
    case DateOrder::DayMonthYear:
        add(date.day, dayWidth);
        add(date.month, monthWidth);
        add(date.year, 4);
        break;
    case DateOrder::YearMonthDay:
        add(date.year, 4);
        add(date.month, monthWidth);
        add(date.day, dayWidth);
        break;
    case DateOrder::MonthDayYear:
        add(date.month, monthWidth);
        add(date.day, dayWidth);
        add(date.year, 4);
        break;
    }
    return out;
}

std::string FormatLongTime(TDateTime t, const FormatSettings& fs)
{
    const CivilTime time = DecodeTime(t);
    const std::string_view format = fs.LongTimeFormat;
    bool twelveHour = false;
    for (std::size_t i = 0; i + 4 <= format.size(); ++i) {
        twelveHour = twelveHour
            || (lower(format[i]) == 'a' && lower(format[i + 1]) == 'm'
                && lower(format[i + 2]) == 'p' && lower(format[i + 3]) == 'm');
    }
    int hour = time.hour;
    if (twelveHour) {
        // On the twelve-hour clock 0 and 12 both show as 12, and 13 shows as 1.
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }

    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        if (copyQuoted(format, i, out)) {
            continue;
        }
        const char letter = lower(format[i]);
        if (letter == 'a' && i + 4 <= format.size() && lower(format[i + 1]) == 'm'
            && lower(format[i + 2]) == 'p' && lower(format[i + 3]) == 'm') {
            // Tests the 24-hour value, because `hour` has by now lost the half of the day. All
            // four letters are consumed together, or the m's would be read as minutes.
            out += time.hour < 12 ? fs.TimeAMString : fs.TimePMString;
            i += 4;
        } else if (letter == 'h' || letter == 'n' || letter == 'm' || letter == 's') {
            // "m" after an hour is the minute in a time format, as "n" is.
            const std::size_t length = runLength(format, i, letter);
            i += length;
            const int value = letter == 'h' ? hour : letter == 's' ? time.second : time.minute;
            appendNumber(out, value, length >= 2 ? 2 : 1);
        } else if (letter == 'z') {
            const std::size_t length = runLength(format, i, letter);
            i += length;
            appendNumber(out, time.millisecond, length >= 3 ? 3 : 1);
        } else if (format[i] == ':') {
            out += fs.TimeSeparator;
            ++i;
        } else {
            out += format[i++];
        }
    }
    return out;
}

std::string FormatDateTimeText(TDateTime t, const FormatSettings& fs)
{
    // A value such as 0.5, with no whole day, is written as a time alone.
    if (t < 1.0) {
        return FormatLongTime(t, fs);
    }
    std::string text = FormatShortDate(t, fs);
    // A date at exact midnight is written without its time.
    if (hasTime(DecodeTime(t))) {
        text += ' ';
        text += FormatLongTime(t, fs);
    }
    return text;
}

// Reads two or three numbers in the order of the short format, with blanks allowed around them.
// Any other trailing text gives nullopt.
std::optional<TDateTime> ParseDateText(
    std::string_view text, const FormatSettings& fs, int currentYear)
{
    const std::string_view separator = dateSeparatorOf(fs);
    TypedNumber numbers[3] = {};
    int count = 0;
    std::size_t i = 0;
    skipBlanks(text, i);
    while (count < 3) {
        const auto number = readNumber(text, i);
        if (!number) {
            // Only a separator after the second or third number may end the text.
            if (count < 2) {
                return std::nullopt;
            }
            break;
        }
        numbers[count++] = *number;
        if (!readSeparator(text, i, separator)) {
            break;
        }
        skipBlanks(text, i);
    }
    skipBlanks(text, i);
    if (i != text.size() || count < 2) {
        return std::nullopt;
    }

    const DateOrder order = dateOrderOf(fs.ShortDateFormat);
    int year = currentYear;
    int month = 0;
    int day = 0;
    // Without a year the current one is used, and only a day-first format puts the day first:
    // "3/4" is 3 April there, otherwise March 4.
    if (count == 2) {
        const bool dayFirst = order == DateOrder::DayMonthYear;
        day = numbers[dayFirst ? 0 : 1].value;
        month = numbers[dayFirst ? 1 : 0].value;
    } else {
        const std::size_t yearAt = order == DateOrder::YearMonthDay ? 0 : 2;
        const std::size_t monthAt = order == DateOrder::MonthDayYear ? 0 : 1;
        const std::size_t dayAt = order == DateOrder::DayMonthYear ? 0
            : order == DateOrder::YearMonthDay                     ? 2
                                                                   : 1;
        year = numbers[yearAt].value;
        month = numbers[monthAt].value;
        day = numbers[dayAt].value;
        // Only a year typed short is taken as the current century's: a
        // written-out "0007" is the year 7, so any date's text reads back.
        if (year < 100 && numbers[yearAt].digits <= 2) {
            // With a current year of 2024, "99" becomes 2099 and "7" becomes 2007.
            year += currentYear / 100 * 100;
        }
    }
    // EncodeDate does no range check of its own, so this must come first. It also refuses 29
    // February when the current year, filled in above, is not a leap year.
    if (!IsValidDate(year, month, day)) {
        return std::nullopt;
    }
    return EncodeDate(year, month, day);
}

} // namespace vandrel
