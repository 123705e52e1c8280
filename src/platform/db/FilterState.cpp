/*
 * Holds a data set's filter and works out what a change to it entails before altering anything.
 * Open makes the engine filter from the held text. After that a For* method starts from the
 * present state and describes the change, Passing tells which filter the rows must meet, and Take
 * adopts the result once the rows have been listed. The For* methods are const, so one that throws
 * leaves nothing to undo.
 */
#include "platform/db/FilterState.h"

#include <algorithm>

#include "platform/db/FilterExpression.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

const FilterField* FilterState::FindField(std::string_view name) const
{
    // The pointer returned leads into m_fields and is good until the next Open or Close.
    const auto it = std::find_if(m_fields.begin(), m_fields.end(),
        [&](const FilterField& f) { return EqualsIgnoringAsciiCase(f.name, name); });
    return it == m_fields.end() ? nullptr : &*it;
}

void FilterState::HoldText(std::string_view text, std::vector<std::string> dates)
{
    // The engine filter is left alone; Open makes it from what is held here.
    m_text = std::string(text);
    m_dates = std::move(dates);
}

std::optional<FilterClause> FilterState::make(std::string_view text,
    const std::vector<std::string>& dates, TFilterOptions options, const FilterContext& reading,
    const std::vector<FilterField>& fields)
{
    const FilterExpression expression = FilterExpression::Parse(text);
    if (expression.Empty()) {
        return std::nullopt;
    }
    // Only the formats and the year survive from the caller's context; the fields, case rule and
    // dates are replaced.
    FilterContext context = reading;
    context.fields = fields;
    context.caseInsensitive = options.Contains(TFilterOption::foCaseInsensitive);
    context.dates = dates;
    return MakeFilterClause(expression, context);
}

void FilterState::Open(std::vector<FilterField> fields, const FilterContext& reading)
{
    // Made first: a text that does not parse leaves the filter closed.
    m_engine = make(m_text, m_dates, m_options, reading, fields);
    m_fields = std::move(fields);
    m_engineOptions = m_options;
    m_engineDates = m_dates;
}

void FilterState::Close()
{
    // Text, dates, options and the switch stay, so opening again restores the filter.
    m_engine.reset();
    m_fields.clear();
}

FilterChange FilterState::unchanged() const
{
    FilterChange change;
    change.text = m_text;
    change.dates = m_dates;
    // The options the engine filter was made with, not those held since, because nothing is remade
    // yet.
    change.options = m_engineOptions;
    change.filtered = m_filtered;
    return change;
}

FilterChange FilterState::ForText(
    std::string_view text, std::vector<std::string> dates, const FilterContext& reading) const
{
    FilterChange change = unchanged();
    if (text != m_text || dates != m_engineDates || m_engineOptions != m_options) {
        change.remade = true;
        change.engine = make(text, dates, m_options, reading, m_fields);
        change.options = m_options;
        // A new text relists the rows whenever filtering is on, even if its clause equals the old
        // one.
        change.relist = m_filtered;
    }
    change.text = std::string(text);
    change.dates = std::move(dates);
    change.toFirst = m_filtered && !change.relist;
    return change;
}

FilterChange FilterState::ForOptions(const FilterContext& reading) const
{
    FilterChange change = unchanged();
    if (m_engineOptions != m_options) {
        change.remade = true;
        change.engine = make(m_text, m_dates, m_options, reading, m_fields);
        change.options = m_options;
        // Ignoring case alters nothing in a filter on numbers alone, so an equal clause spares the
        // listing.
        change.relist = m_filtered && change.engine != m_engine;
    }
    change.toFirst = m_filtered && !change.relist;
    return change;
}

FilterChange FilterState::ForFiltered(bool on) const
{
    FilterChange change = unchanged();
    change.filtered = on;
    // Without an engine filter both states show the same rows.
    change.relist = on != m_filtered && m_engine;
    change.firstScreens = true;
    // Set even when the switch already stands at the requested value.
    change.toFirst = !change.relist;
    return change;
}

const FilterClause* FilterState::Passing(const FilterChange& change) const
{
    if (!change.filtered) {
        return nullptr;
    }
    if (change.remade) {
        // A remade filter without a clause passes every row; falling back to m_engine would apply
        // the old text. The pointer leads into the change or this object, so it must not be used
        // after Take.
        return change.engine ? &*change.engine : nullptr;
    }
    return m_engine ? &*m_engine : nullptr;
}

void FilterState::Take(FilterChange&& change)
{
    m_text = std::move(change.text);
    m_dates = std::move(change.dates);
    m_filtered = change.filtered;
    if (change.remade) {
        m_engine = std::move(change.engine);
        m_engineOptions = change.options;
        // Copied from m_dates, since the change's own list was moved from above.
        m_engineDates = m_dates;
    }
}

} // namespace vandrel
