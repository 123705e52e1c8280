#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

/// The rowids of the rows that pass `filter` (every row when it is null)
/// in `order`, written into a file of their own in the temporary folder by
/// a connection of their own to the table file `ledger`, so that the sort
/// may run on another thread while the data set's connection goes on
/// reading rows; the engine's sort spills to its temporary store on disk,
/// so a sorted ledger costs no memory per entry. The file is removed with
/// the object unless an OrderTable took it.
///
/// The ledger is never held for the sort: each row's rowid and key are
/// copied into the order's own store in short reads of a range of rowids,
/// each a transaction of its own (about kReadTime), so that another
/// program's commit gets in between two, even one that does not wait; the
/// copy is then sorted with no lock on the ledger. When another program
/// commits during the copy it starts again, so that the rows are those of
/// one state of the file, the same as one ORDER BY would read; after
/// kMostCopies tries it ends with the rows as read, and whoever follows
/// the file's changes sorts again.
class OrderBuild {
public:
    /// About as long as one read holds the ledger.
    static constexpr std::chrono::milliseconds kReadTime { 4 };
    /// Rows of the first read; the next ones follow the time they take.
    static constexpr int kFirstReadRows = 4096;
    static constexpr int kFewestReadRows = 256;
    static constexpr int kMostReadRows = 1 << 20;
    /// Copies begun before one ends with the rows as read.
    static constexpr int kMostCopies = 4;
    /// Reads refused in a row by a writer past the busy timeout, each
    /// after that timeout, before the sort gives up.
    static constexpr int kMostRefusedReads = 40;

    /// `readOnly`: the data set reads the ledger for reading only, perhaps
    /// as it stands under a lock of its own (OpenForReading).
    OrderBuild(std::string ledger, std::string table, RowOrder order, const FilterClause* filter,
        bool readOnly = false);
    ~OrderBuild();
    OrderBuild(const OrderBuild&) = delete;
    OrderBuild& operator=(const OrderBuild&) = delete;

    /// Sorts, on any one thread. Throws EDatabaseError with the engine's
    /// text, and when interrupted.
    void Run();
    /// From another thread: Run stops soon, throwing.
    void Interrupt();
    /// The file the rowids are in, once Run is over.
    const std::string& File() const { return m_file; }
    std::int64_t Count() const { return m_count; }
    /// The file is the caller's now: it stays when the object goes.
    void Release() { m_released = true; }
    /// Every read of the ledger takes `rows` rows (from 1), however long
    /// it takes, instead of following the time reads take. Before Run.
    void SetReadRows(int rows) { m_readRows = rows; }
    /// Called on Run's thread after each read of the ledger, its lock let
    /// go, with the rows copied so far (0 when the copy starts again).
    /// Before Run.
    void OnRead(std::function<void(std::int64_t)> read) { m_onRead = std::move(read); }

private:
    void requireGoingOn() const;
    void copyRows(sqlite3* db);

    std::string m_ledger;
    std::string m_table;
    RowOrder m_order;
    std::optional<FilterClause> m_filter;
    std::string m_file;
    std::int64_t m_count = 0;
    bool m_released = false;
    bool m_readOnly;
    int m_readRows = 0;
    std::function<void(std::int64_t)> m_onRead;
    mutable std::mutex m_mutex;
    sqlite3* m_db = nullptr; ///< while Run reads
    bool m_interrupted = false;
};

/// The rows of an OrderBuild, read by the data set's connection: the file
/// is attached to it, positions read from the table's rowid index, a row's
/// position from an index on its rowids made when first wanted. The file
/// is detached and removed with the object, which must go before the
/// connection. Throws EDatabaseError with the engine's text.
class OrderTable {
public:
    /// Takes the file of `built`, whose Run is over.
    OrderTable(sqlite3* db, std::string path, OrderBuild& built);
    /// Sorts at once, on this thread: an OrderBuild of the file `path`.
    OrderTable(sqlite3* db, std::string path, const std::string& table, const RowOrder& order,
        const FilterClause* filter);
    ~OrderTable();
    OrderTable(const OrderTable&) = delete;
    OrderTable& operator=(const OrderTable&) = delete;

    std::int64_t Count() const { return m_count; }
    /// The rowids at positions first..first+count-1, appended to `out`.
    void AppendRowIds(std::int64_t first, std::int64_t count, std::vector<std::int64_t>& out);
    /// The position of `rowId`, or nothing when it is not among the rows.
    std::optional<std::int64_t> PositionOf(std::int64_t rowId);

private:
    void attach(OrderBuild& built);

    sqlite3* m_db;
    std::string m_path;
    std::string m_name;
    std::string m_file;
    std::int64_t m_count = 0;
    std::unique_ptr<SqlStatement> m_range;
    std::unique_ptr<SqlStatement> m_position;
};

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
    /// As Position, among `count` rows whose rowid at a position `rowAt` reads.
    std::size_t Position(std::size_t count, const std::function<std::int64_t(std::size_t)>& rowAt,
        std::int64_t rowId);

private:
    using Key = StoredValue;
    Key keyOf(std::int64_t rowId);
    bool before(const Key& a, std::int64_t aRow, const Key& b, std::int64_t bRow) const;

    bool m_descending;
    std::unique_ptr<SqlStatement> m_key;
};

} // namespace vandrel
