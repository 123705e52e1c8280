#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/EDatabaseError.h"
#include "platform/db/FieldValue.h"
#include "platform/db/FilterClause.h"
#include "platform/db/SqlCounts.h"
#include "platform/db/StoredValue.h"
#include "platform/db/TField.h"

struct sqlite3;

namespace vandrel {

class SqlRowWriter;
class SqlStatement;

/// The entry a save or a deletion was for is no longer in the file:
/// another program deleted it since it was read.
class ERecordDeleted : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

/// A column of the stored table as the file declares it.
struct ColumnInfo {
    std::string name;
    std::string declaredType;
    FieldKind kind = FieldKind::Unknown;
    int size = 0; ///< characters, for text columns of a declared length
    bool rowIdAlias = false; ///< INTEGER PRIMARY KEY: the engine numbers it
};

/// A stored field bound to its column: what the store reads and writes.
struct BoundColumn {
    std::string column; ///< the column's name as the file spells it
    FieldKind kind = FieldKind::Unknown; ///< the field's kind, which values take
    int size = 0; ///< characters kept, for text
    bool engineNumbered = false; ///< the engine assigns it on insert
};

/// The SQLite side of a data set: one table in one file, reached only through
/// prepared statements with bound values. Every failure throws EDatabaseError
/// with the engine's text and the file's name.
class TableStore {
public:
    /// Opens `path` without creating it; read-only when asked, or when the
    /// file or its folder refuses writing. Reads the columns of the table
    /// `table`, or when that is empty of the table named after the file.
    TableStore(const std::string& path, bool readOnly, const std::string& table = {});
    ~TableStore();
    TableStore(const TableStore&) = delete;
    TableStore& operator=(const TableStore&) = delete;

    bool ReadOnly() const { return m_readOnly; }
    const std::string& Path() const { return m_path; }
    /// Whether the path now names another file than the one opened (its
    /// device and inode differ, or it has gone): another program replaced
    /// it, as sync tools and editors save, by renaming a new file over it.
    bool Replaced() const;
    const std::vector<ColumnInfo>& Columns() const { return m_columns; }
    /// The column of that name, case ignored, or nullptr.
    const ColumnInfo* FindColumn(std::string_view name) const;
    /// The table's name inside the file.
    const std::string& Table() const { return m_table; }
    /// The open connection, for the engine's own searches and guarded
    /// writes on the same file; valid while the store lives.
    sqlite3* Connection() const;
    /// What the statements on the connection did since it was opened
    /// (the undo history's on it included): a test hook for what a save
    /// prepares and reads.
    SqlCounts Counts() const;

    /// Fixes which columns rows are read and written with, in buffer order.
    void Bind(std::vector<BoundColumn> columns);

    /// Appends to `ids`, in natural order, the rowids after `after` of the
    /// rows that pass `filter` (every row when it is null), at most `limit`
    /// of them when it is not negative. Returns true when the table's end
    /// was reached. `lastRead`, when given and a row was read, gets the
    /// last rowid the scan read, which a row the filter dropped after the
    /// scan may be.
    bool LoadRowIds(std::vector<std::int64_t>& ids, const FilterClause* filter = nullptr,
        std::int64_t after = INT64_MIN, std::int64_t limit = -1, std::int64_t* lastRead = nullptr);
    /// Appends to `ids`, in natural order, the rowids in after..through
    /// (`after` excluded) of the rows that pass `filter` (every row when it
    /// is null): the engine reads that range of the table and no more,
    /// however few rows pass.
    void LoadRowIdsWithin(std::vector<std::int64_t>& ids, const FilterClause* filter,
        std::int64_t after, std::int64_t through);
    /// The first rowid past `after`, from the rowid index alone; nothing
    /// when no row stands past it.
    std::optional<std::int64_t> NextRowId(std::int64_t after);
    /// How many rows the table holds.
    std::int64_t CountRows();
    /// The smallest and the largest rowid, from the rowid index alone;
    /// nothing for an empty table.
    std::optional<std::pair<std::int64_t, std::int64_t>> RowIdSpan();
    /// Replaces `ids` with the last `limit` rowids of the table, rising.
    void LoadLastRowIds(std::vector<std::int64_t>& ids, std::int64_t limit);
    /// Whether the row passes the filter (false when it has gone).
    bool RowPasses(std::int64_t rowId, const FilterClause& filter);
    /// Has the engine prepare the filter, so that a clause it refuses fails
    /// here, before anything depends on it.
    void CheckFilter(const FilterClause& filter);
    /// The rows with rowids from..to in natural order; `row` gets each rowid,
    /// its bound values as the fields read them and as they are stored.
    void FetchRange(std::int64_t from, std::int64_t to,
        const std::function<void(std::int64_t, std::vector<FieldValue>&&, StoredRow&&)>& row);
    /// One row's bound values; nothing when the row has gone.
    bool FetchRow(std::int64_t rowId, std::vector<FieldValue>& values, StoredRow* stored = nullptr);
    /// Every row's bound values in natural order, read straight through in
    /// one statement and handed over one row at a time (the same vector
    /// refilled), for copying a whole table out.
    void ScanRows(const std::function<void(const std::vector<FieldValue>&)>& row);
    /// As ScanRows, only the rows whose column `column` holds text from
    /// `from` to `to`, both included, compared as text (for ISO dates: the
    /// days of that range).
    void ScanRows(const std::function<void(const std::vector<FieldValue>&)>& row,
        const std::string& column, const std::string& from, const std::string& to);

    /// Runs `work` in one transaction that holds the write lock from its
    /// start (another program's write is waited for as long as the busy
    /// timeout): what `work` reads is what the rows it inserts join, and no
    /// other program sees them before the end. Committed when `work` returns
    /// true, rolled back when it returns false or throws. Throws EDatabaseError.
    void WriteTransaction(const std::function<bool()>& work);
    /// Inside a WriteTransaction: whether the table has triggers, asked
    /// under its write lock, so none comes or goes before its end. Without
    /// them, a table holds after its transaction exactly what it held
    /// before and the rows the transaction added.
    bool WriteHasTriggers() const;

    /// Adds a row in one transaction (or in the WriteTransaction running);
    /// returns its rowid. Values of
    /// engine-numbered columns are ignored. When `stored` is given, it gets
    /// the row's bound values as the insert stored them, numbers included,
    /// read before the transaction ends. Throws "The ledger has no entry
    /// number left." when the largest number is taken.
    std::int64_t InsertRow(
        const std::vector<FieldValue>& values, std::vector<FieldValue>* stored = nullptr);
    /// Writes the columns marked in `changed` (bound order) of a row in one
    /// transaction, leaving the others as they are. Throws, writing nothing,
    /// when the row has gone or any bound column no longer holds what
    /// `asRead` says it held: another program changed the entry meanwhile.
    void UpdateRow(std::int64_t rowId, const StoredRow& asRead,
        const std::vector<FieldValue>& values, const std::vector<bool>& changed);
    /// A number that changes whenever another connection (another program,
    /// another data set) commits a change to the file; this connection's
    /// own commits leave it. Costs the same whatever the table's size;
    /// nothing when the file is locked elsewhere right now.
    std::optional<std::int64_t> DataVersion();
    /// The change counter in the file's header, which every commit to a
    /// file with a rollback journal moves, this connection's included: read
    /// through the connection's own handle of the file, taking no lock, so
    /// that a look for changes that finds none never holds the file.
    /// Nothing for a file that keeps a write-ahead log (its commits leave
    /// the header as it was, and its readers hold no writer up) or that
    /// cannot be read now.
    std::optional<std::uint32_t> ChangeCounter();
    /// Removes a row in one transaction, only when every bound column still
    /// holds what `asRead` says it held. Throws, deleting nothing, when
    /// another program changed or renumbered the row meanwhile, and
    /// ERecordDeleted when the row has gone.
    void DeleteRow(std::int64_t rowId, const StoredRow& asRead);

    /// Told inside each write's transaction, with the write lock held: with
    /// `written` false just before a save or a deletion writes the row
    /// `rowId` (not for a new row), with true just after a save wrote it
    /// (not for a removed row). A history reads the row there as it was and
    /// became, before any other program can change it; an UndoHistory on
    /// this connection is answered with the row the write's guard read and
    /// the row the write left, without reading it again. What it throws
    /// fails the write, which then writes nothing.
    std::function<void(std::int64_t rowId, bool written)> OnWrite;

private:
    /// ScanRows, narrowed when `range` holds a column, its first and last text.
    void scanRows(
        const std::function<void(const std::vector<FieldValue>&)>& row, const std::string* range);
    /// Whether the engine has no number left for a new row.
    bool entryNumbersExhausted();
    /// Inside a writing transaction: throws unless the row still holds
    /// what `asRead` says, so that no write undoes another program's.
    void requireAsRead(std::int64_t rowId, const StoredRow& asRead);
    /// Throws unless rows can be written.
    void requireWritable() const;
    StoredRow readStored(SqlStatement& statement) const;
    /// The bound fields' values of the row `stored` was read from.
    std::vector<FieldValue> readValues(SqlStatement& statement, const StoredRow& stored) const;
    SqlStatement prepareFiltered(const std::string& head, const FilterClause& filter,
        const std::string& where, const std::string& tail);
    bool loadRowIds(std::vector<std::int64_t>& ids, const FilterClause* filter, std::int64_t after,
        std::int64_t through, std::int64_t limit, std::int64_t* lastRead);
    bool scanRowIds(SqlStatement& st, std::vector<std::int64_t>& ids, const FilterClause* filter,
        std::vector<std::size_t>* doubtful, std::int64_t limit);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_filterFunctions = false;
    std::string m_path;
    std::string m_table;
    bool m_readOnly = false;
    /// In a WriteTransaction: the last row added left numbers for the next.
    bool m_numbersLeft = false;
    std::vector<ColumnInfo> m_columns;
    std::vector<BoundColumn> m_bound;
    /// The guarded write of the table; null when read-only.
    SqlRowWriter* m_writer = nullptr;
    /// Where each bound column stands in a whole row of the table.
    std::vector<std::size_t> m_boundAt;
};

/// Makes kFilterFieldFunction, which exact filter clauses read their columns
/// with, known to the connection.
void RegisterFilterFunctions(sqlite3* db);

/// Quotes an SQL identifier, doubling embedded quotes.
std::string QuoteIdentifier(std::string_view name);

} // namespace vandrel
