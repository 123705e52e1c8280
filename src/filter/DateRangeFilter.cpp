/*
 * Builds the date range filter of a table and switches filtering. The short date format is scanned
 * for its field order and digit widths, each bound is written in that layout, and the two bounds
 * are joined into one condition. Text and table share the same format settings, so a bound is
 * written by the rules it will be read with. Rebuilding the text and switching the filter are
 * separate calls.
 */
#include "filter/DateRangeFilter.h"

#include <charconv>

namespace vandrel {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void appendNumber(std::string& out, int value, int width)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    // Zeros are added on the left up to the width, and a longer number is kept whole: 5 at width 2
    // gives "05", 12 at width 1 gives "12".
    for (auto length = end - digits; length < width; ++length) {
        out += '0';
    }
    out.append(digits, end);
}

struct BoundLayout {
    char first = 'm'; ///< the letter the date text rules take the order from
    int dayWidth = 1;
    int monthWidth = 1;
};

// The order follows the first of the letters d, m and y, as the date text
// rules read it; text in quotes is no field.
BoundLayout layoutOf(std::string_view format)
{
    BoundLayout layout;
    bool found = false;
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '"' || c == '\'') {
            // A quote that is not closed hides the rest of the format.
            const std::size_t close = format.find(c, i + 1);
            i = close == std::string_view::npos ? format.size() : close + 1;
            continue;
        }
        // Letters are taken in runs, ignoring case: "dd/mm/yyyy" gives runs of 2, 2 and 4, hence
        // day first and both widths 2.
        const char letter = lower(c);
        std::size_t run = 1;
        while (i + run < format.size() && lower(format[i + run]) == letter) {
            ++run;
        }
        if (letter == 'd' || letter == 'm' || letter == 'y') {
            if (!found) {
                layout.first = letter;
                found = true;
            }
            if (letter == 'd') {
                // Names count as two digits, so "mmm" gives width 2. When a letter has several
                // runs, the last one sets the width.
                layout.dayWidth = run >= 2 ? 2 : 1;
            } else if (letter == 'm') {
                layout.monthWidth = run >= 2 ? 2 : 1;
            }
        }
        i += run;
    }
    return layout;
}

} // namespace

std::string FilterBoundText(TDateTime day, const FormatSettings& fs)
{
    const CivilDate date = DecodeDate(day);
    const BoundLayout layout = layoutOf(fs.ShortDateFormat);
    std::string separator;
    // An empty separator falls back to "/", which keeps the numbers from running together.
    for (char c : fs.DateSeparator.empty() ? std::string("/") : fs.DateSeparator) {
        separator += c;
        if (c == '\'') {
            separator += c;
        }
    }
    std::string out;
    auto dayPart = [&] { appendNumber(out, date.day, layout.dayWidth); };
    auto monthPart = [&] { appendNumber(out, date.month, layout.monthWidth); };
    auto yearPart = [&] { appendNumber(out, date.year, 4); };
    if (layout.first == 'd') {
        dayPart();
        out += separator;
        monthPart();
        out += separator;
        yearPart();
    } else if (layout.first == 'y') {
        yearPart();
        out += separator;
        monthPart();
        out += separator;
        dayPart();
    } else {
        // Month first also serves a format with none of the three letters, as 'm' is the layout's
        // default.
        monthPart();
        out += separator;
        dayPart();
        out += separator;
        yearPart();
    }
    return out;
}

std::string DateRangeFilterText(TDateTime lower, TDateTime upper, const FormatSettings& fs)
{
    return "([Fecha] >= '" + FilterBoundText(lower, fs) + "') AND [Fecha] <= '"
        + FilterBoundText(upper, fs) + "'";
}

void RebuildDateRangeFilter(TTable& table, TDateTime lower, TDateTime upper)
{
    // The present options are read and added to, so the others stay set.
    TFilterOptions options = table.FilterOptions();
    options.Include(TFilterOption::foCaseInsensitive);
    table.SetFilterOptions(options);
    table.SetFilter(DateRangeFilterText(lower, upper, table.GetFormatSettings()));
}

void SwitchDateRangeFilter(TTable& table, bool on)
{
    table.SetFiltered(on);
}

} // namespace vandrel
