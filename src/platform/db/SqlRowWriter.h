#pragma once

// Private to the table engine: the one guarded write of a row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/SqlTransaction.h"
#include "platform/db/StoredValue.h"

namespace vandrel {

class SqlConnection;
class SqlStatement;

/// The guarded write of one table's rows, which both a save and an undo go
/// through: in one transaction holding the write lock, the row is read
/// (Guard), the caller decides whether it still is what the user saw, and
/// only then written. Rows are whole rows: every column of the table, in
/// table order, exactly as stored.
///
/// Inside a write, the row as the guard read it and as the write left it
/// (the engine hands it back from the write itself) is answered by Read
/// without reading it again: the write lock is held, so it is what the file
/// holds. Its statements are prepared once per connection.
class SqlRowWriter {
public:
    /// The writer of `table` on `connection`; reads the table's columns.
    /// Throws EDatabaseError.
    SqlRowWriter(SqlConnection& connection, std::string table);

    /// The table's columns, in table order.
    const std::vector<std::string>& Columns() const { return m_columns; }
    /// The index of a column in a whole row, case ignored; nothing when the
    /// table has none of that name.
    std::optional<std::size_t> IndexOf(const std::string& column) const;

    /// One write: the transaction, and the rows known while it runs.
    class Write {
    public:
        explicit Write(SqlRowWriter& writer);
        ~Write();
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;
        /// Commits. Throws EDatabaseError.
        void Commit();

    private:
        SqlRowWriter& m_writer;
        SqlTransaction m_transaction;
    };

    /// Inside a Write: whether the table had triggers when it began.
    bool Triggers() const { return m_triggers; }
    /// Inside a Write: reads the row as it stands, for the caller to compare
    /// with what the user saw; nothing when it has gone.
    const std::optional<StoredRow>& Guard(std::int64_t rowId);
    /// Throws "The entry was changed by another program." (EDatabaseError).
    [[noreturn]] void ChangedElsewhere() const;

    /// Inside a Write: writes `values` into the columns `columns` (indexes
    /// in a whole row) of the row; nothing when `columns` is empty.
    void Update(
        std::int64_t rowId, const std::vector<std::size_t>& columns, const StoredRow& values);
    /// Inside a Write: adds a whole row under its own rowid.
    void Insert(std::int64_t rowId, const StoredRow& row);
    /// Inside a Write: removes the row.
    void Delete(std::int64_t rowId);
    /// Inside a Write: the row as a write left it, as the write handed it
    /// back (RETURNING), known from here on without reading it; read anew
    /// instead when the table has triggers, whose changes after the write
    /// its own answer does not show. For a write of the caller's own (an
    /// insert it made itself); Update, Insert and Delete call it themselves.
    void Wrote(std::int64_t rowId, std::optional<StoredRow> returned);
    /// Inside a Write: the row was written without being handed back; a
    /// Read reads it from the file.
    void Forget(std::int64_t rowId);

    /// The row as stored; nothing when no row has that rowid. Inside a
    /// write, the row it guarded or wrote is answered without reading.
    std::optional<StoredRow> Read(std::int64_t rowId);
    /// Every column, quoted, in table order, for a select or a RETURNING list.
    const std::string& ColumnList() const { return m_list; }

private:
    /// The whole row from the columns of `statement` from `first` on.
    StoredRow readRow(SqlStatement& statement, int first) const;
    /// Whether the table has triggers now.
    bool hasTriggers();
    /// Keeps the row as the one the running write knows.
    void remember(std::int64_t rowId, std::optional<StoredRow> row);

    SqlConnection& m_connection;
    std::string m_table;
    std::vector<std::string> m_columns;
    std::string m_list;
    std::string m_select; ///< the whole row by rowid
    bool m_triggers = false; ///< the table had triggers when the write began
    bool m_writing = false;
    std::int64_t m_knownRow = 0;
    std::optional<StoredRow> m_known; ///< valid while writing, for m_knownRow
    bool m_isKnown = false;
};

} // namespace vandrel
