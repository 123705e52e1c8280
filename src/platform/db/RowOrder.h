#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/FilterClause.h"
#include "platform/db/StoredValue.h"

struct sqlite3;

namespace vandrel {

class SqlStatement;

/// One stored column in a sort key, read as its field reads it, times a sign.
struct SortTerm {
    FilterColumn column;
    int sign = 1;
    friend bool operator==(const SortTerm&, const SortTerm&) = default;
};

/// The order rows are shown in: the table's own (no terms), or by a
/// key, rising or falling, ties always in the table's own order. A key of
/// one term sorts by that field's value, an empty one first when rising; a
/// key of several sorts by their sum, each empty value counting as 0 and
/// the sum taken in ten-thousandths, as amounts are added (a balance).
struct RowOrder {
    std::vector<SortTerm> terms;
    bool descending = false;
    bool Natural() const { return terms.empty(); }
    friend bool operator==(const RowOrder&, const RowOrder&) = default;
};

/// The ORDER BY text of an order, after which nothing may follow: the key
/// as an expression of the columns through kFilterFieldFunction (so that a
/// value another program stored in a form its field cannot show sorts as
/// the empty value the field shows), then the rowid. Text sorts by
/// kSortTextFunction, amounts in ten-thousandths.
std::string OrderByClause(const RowOrder& order);

/// vandrel_sort_text(value, size): the text a field of `size` characters
/// shows, as it sorts: case and accents folded as a search folds them, ñ
/// after n and before o, as Spanish orders its letters.
inline constexpr const char* kSortTextFunction = "vandrel_sort_text";

/// Makes kSortTextFunction known to the connection.
void RegisterOrderFunctions(sqlite3* db);

/// The rowids of the rows that pass `filter` (every row when it is null) in
/// `order`, read in one statement on `db` (the filter and order functions
/// are registered on it). `path` names the file in error texts. Throws EDatabaseError
/// with the engine's text.
std::vector<std::int64_t> LoadOrderedRowIds(sqlite3* db, const std::string& path,
    const std::string& table, const RowOrder& order, const FilterClause* filter);

/// Where a row stands among rows in an order, found by comparing sort keys
/// the engine reads for the few rows a halving search looks at, so a saved
/// entry takes its place without the rows being sorted again.
class RowPlacement {
public:
    /// Reads the keys of `order` (not the table's own) from `table` on `db`.
    RowPlacement(sqlite3* db, std::string path, const std::string& table, const RowOrder& order);
    ~RowPlacement();
    RowPlacement(const RowPlacement&) = delete;
    RowPlacement& operator=(const RowPlacement&) = delete;

    /// The position of `rowId` in `rows` (rowids in the order, `rowId` not
    /// among them): the number of rows that come before it. Throws
    /// EDatabaseError with the engine's text.
    std::size_t Position(const std::vector<std::int64_t>& rows, std::int64_t rowId);

private:
    using Key = StoredValue;
    Key keyOf(std::int64_t rowId);
    bool before(const Key& a, std::int64_t aRow, const Key& b, std::int64_t bRow) const;

    bool m_descending;
    std::unique_ptr<SqlStatement> m_key;
};

} // namespace vandrel
