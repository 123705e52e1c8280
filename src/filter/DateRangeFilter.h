#pragma once

#include <string>

#include "platform/db/TTable.h"
#include "platform/locale/DateTime.h"
#include "platform/locale/FormatSettings.h"

namespace vandrel {

/// The alert the main window shows when a rebuild fails, whatever the cause.
inline constexpr const char* kFilterAlertText = "Imposible aplicar filtro en ese rango.";
inline constexpr const char* kFilterAlertCaption = "\u00a1 Alerta !";

/// A bound as the filter text holds it: the day in the short date format's
/// order of day, month and year, joined by the date separator, with numeric
/// day and month (as wide as the format writes them) and a four-digit year,
/// so the date text rules read it back as exactly that day whatever the
/// format writes (two-digit years, month names, days before 1900). A quote
/// in the separator is doubled, as the filter's constants need.
std::string FilterBoundText(TDateTime day, const FormatSettings& fs);

/// "([Fecha] >= '" lower "') AND [Fecha] <= '" upper "'", with both bounds
/// written by FilterBoundText.
std::string DateRangeFilterText(TDateTime lower, TDateTime upper, const FormatSettings& fs);

/// The rebuild when a calendar closes: adds foCaseInsensitive to the filter
/// options and applies them (which saves a changed pending entry or cancels
/// an unchanged one), then sets the filter text of the range from lower to
/// upper, both included, in the table's own regional settings, the bounds
/// handed over as the days they are. Any
/// failure throws; the old filter text and engine filter then stay, and an
/// entry that could not be saved stays pending.
void RebuildDateRangeFilter(TTable& table, TDateTime lower, TDateTime upper);

/// The switch: filtering on or off as the check box says. Throws when the
/// pending entry cannot be saved or the engine cannot switch, leaving
/// filtering as it was (the caller shows the box as `Filtered` then is).
void SwitchDateRangeFilter(TTable& table, bool on);

} // namespace vandrel
