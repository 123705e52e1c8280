#include "filter/DateRangeFilter.h"

#include "platform/locale/TextRules.h"

namespace vandrel {

std::string FilterBoundText(TDateTime day, const FormatSettings& fs)
{
    // A constant of the filter language doubles its quotes.
    std::string out;
    for (const char c : FormatNumericDate(day, fs)) {
        out += c;
        if (c == '\'') {
            out += c;
        }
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
    TFilterOptions options = table.FilterOptions();
    options.Include(TFilterOption::foCaseInsensitive);
    table.SetFilterOptions(options);
    // The bounds go over as the days they are: the text is what the
    // filter shows, never read back.
    table.SetFilter(DateRangeFilterText(lower, upper, table.GetFormatSettings()), { lower, upper });
}

void SwitchDateRangeFilter(TTable& table, bool on)
{
    table.SetFiltered(on);
}

} // namespace vandrel
