#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FilterClause.h"
#include "platform/db/SqlStatement.h"

struct sqlite3;

namespace vandrel {

/// Text as a search compares it: lower case, accents and other diacritics
/// of Latin letters dropped ("Café", "CAFÉ" and "cafe\u0301" all give
/// "cafe"), ß as "ss", Æ and Œ as "ae" and "oe"; Greek and Cyrillic capitals
/// in lower case. Ñ stays a letter of its own ("ñ"), as Spanish sorts and
/// searches it. Bytes that are no UTF-8 are kept as they are.
std::string FoldForSearch(std::string_view text);
/// As FoldForSearch, into `out` (its room kept for the next).
void FoldForSearch(std::string_view text, std::string& out);

/// The SQL function a search runs inside the engine:
/// vandrel_contains(value, size, folded) is 1 when the first `size`
/// characters of the value as text (every character when size is 0),
/// folded, contain `folded`, else 0; 0 for an empty value.
inline constexpr const char* kSearchFunction = "vandrel_contains";

/// Makes kSearchFunction known to the connection.
void RegisterSearchFunctions(sqlite3* db);

/// A search of one text column for the rows whose value contains a text,
/// case and accents folded, among the rows that pass a filter. It runs in
/// the engine, one statement per answer, so no row is read out of the file
/// to be compared. The connection must outlive it; filter functions and the
/// search function are registered on it. Engine failures throw
/// EDatabaseError with the engine's text.
class RowSearch {
public:
    /// Searches `column` of `table` (a text field keeping `size` characters,
    /// 0 for any) for `text`, in the rows that pass `filter` (every row when
    /// it is null). `path` names the file in error texts.
    RowSearch(sqlite3* db, std::string path, const std::string& table, const std::string& column,
        int size, std::string_view text, const FilterClause* filter);
    RowSearch(const RowSearch&) = delete;
    RowSearch& operator=(const RowSearch&) = delete;

    /// Whether the folded text is empty, which nothing is searched for.
    bool Empty() const { return m_folded.empty(); }
    /// The matching row with the next rowid above `from` (forward) or below
    /// it (backward); nothing when there is none.
    std::optional<std::int64_t> Adjacent(std::int64_t from, bool forward);
    /// As Adjacent, looking no further than rowid `bound` (included): a
    /// scan of a range of rowids, so that a search may go in steps.
    std::optional<std::int64_t> AdjacentWithin(std::int64_t from, std::int64_t bound, bool forward);
    /// Every matching rowid, ascending.
    std::vector<std::int64_t> All();
    /// The matching rowids above `after` up to `last` (included), ascending,
    /// appended to `out`.
    void AppendWithin(std::int64_t after, std::int64_t last, std::vector<std::int64_t>& out);

private:
    /// Prepares `sql` with the filter's constants and the folded text bound.
    SqlStatement prepare(const std::string& sql) const;
    bool passesExactly(std::int64_t rowId);

    sqlite3* m_db;
    std::string m_path;
    std::string m_folded;
    std::optional<FilterClause> m_filter;
    std::string m_from; ///< "FROM table WHERE" with the search's condition
    int m_fromParam = 0; ///< number of the rowid parameter
    SqlStatement m_next;
    SqlStatement m_previous;
    SqlStatement m_exact;
    SqlStatement m_range; ///< the exact matches in a range of rowids
};

/// A row found in a list of rows in the order they are shown.
struct FoundRow {
    std::size_t position;
    bool wrapped; ///< the search passed the end (or the start) to find it
};

/// The next (forward) or previous row of `order` from position `from` whose
/// rowid is among `matches` (ascending), going round once: from the end
/// back to the start, or the other way. `from` may be -1 (before the first
/// row) or order.size() (after the last); the row at `from` itself is
/// found last, after going round.
std::optional<FoundRow> FindInOrder(const std::vector<std::int64_t>& order,
    const std::vector<std::int64_t>& matches, std::ptrdiff_t from, bool forward);
/// As FindInOrder, among `count` rows whose rowid at a position `rowAt`
/// reads, in the order a search walks them.
std::optional<FoundRow> FindInOrder(std::size_t count,
    const std::function<std::int64_t(std::ptrdiff_t)>& rowAt,
    const std::vector<std::int64_t>& matches, std::ptrdiff_t from, bool forward);

} // namespace vandrel
