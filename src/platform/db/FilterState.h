#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FilterClause.h"
#include "platform/db/TFilterOptions.h"

namespace vandrel {

/// What a change of the filter does, worked out before anything changes,
/// so that a failure on the way (a text that does not parse, the engine
/// refusing) leaves the filter and the rows as they were.
struct FilterChange {
    std::string text;
    std::vector<std::string> dates; ///< ISO days standing for the text's date constants
    TFilterOptions options; ///< those the engine filter is made with
    bool filtered = false;
    /// The engine filter is made anew (`engine`; none for an empty text).
    bool remade = false;
    std::optional<FilterClause> engine;
    /// The rows shown change: listed anew, those FilterState::Passing passes.
    bool relist = false;
    /// Listed anew with no filter in the table's order: the first screens only.
    bool firstScreens = false;
    /// Not listed anew, the first entry becomes current all the same.
    bool toFirst = false;
};

/// The filter of a data set: its text, its options, whether filtering is
/// on, and the engine filter made from the text, which is made anew only
/// when the text (or the dates handed over for it) or the options differ
/// from those it was made with. A date range comes as dates, never read
/// back from the short-date text it is written in. Every change goes
/// through one path: a FilterChange worked out by For*, carried out by the
/// data set (which lists the rows), then taken here with Take.
class FilterState {
public:
    const std::string& Text() const { return m_text; }
    TFilterOptions Options() const { return m_options; }
    bool Filtered() const { return m_filtered; }
    /// The engine filter in force: none while filtering is off or the text empty.
    const FilterClause* Active() const { return m_filtered && m_engine ? &*m_engine : nullptr; }
    /// The stored fields a filter (or a sort, or a search) may name, while open.
    const std::vector<FilterField>& Fields() const { return m_fields; }
    /// The field of that name among Fields(), or nullptr.
    const FilterField* FindField(std::string_view name) const;

    /// While closed the text, its dates and the switch are only held.
    void HoldText(std::string_view text, std::vector<std::string> dates);
    void HoldFiltered(bool on) { m_filtered = on; }
    /// The options are held whatever follows, open or closed; an engine
    /// filter made with other options is remade by the next change that
    /// succeeds.
    void HoldOptions(TFilterOptions options) { m_options = options; }

    /// At opening: the stored fields, and the engine filter made from the
    /// text held, read by `reading` (formats and current year). Throws
    /// EDatabaseError, changing nothing, when the text does not parse.
    void Open(std::vector<FilterField> fields, const FilterContext& reading);
    void Close();

    /// Setting the text, with the ISO days its date constants stand for in
    /// the order written (none: read from the text by the date rules).
    /// Throws EDatabaseError when a new text does not parse.
    FilterChange ForText(
        std::string_view text, std::vector<std::string> dates, const FilterContext& reading) const;
    /// After HoldOptions: the engine filter made anew when the options differ.
    FilterChange ForOptions(const FilterContext& reading) const;
    /// Switching filtering on or off.
    FilterChange ForFiltered(bool on) const;
    /// The engine filter the rows pass once `change` is taken; nullptr: every row.
    const FilterClause* Passing(const FilterChange& change) const;
    /// The change was carried out: the filter becomes what it says.
    void Take(FilterChange&& change);

private:
    FilterChange unchanged() const;
    static std::optional<FilterClause> make(std::string_view text,
        const std::vector<std::string>& dates, TFilterOptions options, const FilterContext& reading,
        const std::vector<FilterField>& fields);

    std::string m_text;
    std::vector<std::string> m_dates;
    TFilterOptions m_options;
    bool m_filtered = false;
    std::vector<FilterField> m_fields; ///< while open
    std::optional<FilterClause> m_engine; ///< none for an empty text
    TFilterOptions m_engineOptions; ///< those m_engine was made with
    std::vector<std::string> m_engineDates; ///< those m_engine was made with
};

} // namespace vandrel
