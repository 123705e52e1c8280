#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/StoredValue.h"

struct sqlite3;

namespace vandrel {

class SqlConnection;
class SqlRowWriter;

/// One saved change of one row: the row's every column as the file held it
/// before the change and after it, exactly as stored (storage class and
/// bytes). No `before`: the change added the row; no `after`: it removed it.
struct UndoStep {
    std::int64_t rowId = 0;
    std::optional<StoredRow> before;
    std::optional<StoredRow> after;
    bool operator==(const UndoStep&) const = default;
};

/// The saved changes of a run, to be taken back and made again one at a
/// time. Taking a change back is itself a guarded write in one
/// transaction: the row must still hold what the change left (or still be
/// absent, for a removal), else nothing is written, the history stays as it
/// was and the error is "The entry was changed by another program."; then
/// exactly the stored values from before are written back, byte for byte,
/// and only the columns the change touched. A removed row comes back under
/// its own rowid with every column it had. Making a change again is the
/// same write the other way.
///
/// It writes through the same guarded write (SqlRowWriter) as the table
/// store on that connection, with statements prepared once per connection;
/// inside a save, the row the save read and wrote is answered without
/// reading it again. No Qt; the connection must outlive the history.
/// Engine failures throw EDatabaseError with the engine's text and change
/// nothing.
class UndoHistory {
public:
    /// A history of the rows of `table` in the file that `db` has open;
    /// `path` names the file in error texts. Reads the table's columns.
    UndoHistory(sqlite3* db, const std::string& path, const std::string& table);
    ~UndoHistory();

    /// The row's every column as stored, in table order; nothing when no row
    /// has that rowid. Inside a save on the connection (the store's OnWrite),
    /// the row as the save read it or left it.
    std::optional<StoredRow> ReadRow(std::int64_t rowId) const;

    /// Adds a saved change and forgets the changes taken back, which can no
    /// longer be made again. A step that changes nothing is not kept.
    void Record(UndoStep step);
    /// Forgets every change.
    void Clear();

    bool CanUndo() const { return m_done > 0; }
    bool CanRedo() const { return m_done < m_steps.size(); }
    /// Changes that can be taken back, and made again.
    std::size_t UndoCount() const { return m_done; }
    std::size_t RedoCount() const { return m_steps.size() - m_done; }

    /// Takes back the last change still in force; returns it. Throws, the
    /// file and the history unchanged, when there is none (EDatabaseError),
    /// when the row changed since, or when the engine refuses the write.
    UndoStep Undo();
    /// Makes the last change taken back again; returns it. Throws as Undo.
    UndoStep Redo();

private:
    /// Writes `wanted` over a row that must hold `expected`.
    void apply(std::int64_t rowId, const std::optional<StoredRow>& expected,
        const std::optional<StoredRow>& wanted);

    std::shared_ptr<SqlConnection> m_connection;
    SqlRowWriter* m_writer;
    std::vector<UndoStep> m_steps;
    std::size_t m_done = 0; ///< steps in force, from the first
};

} // namespace vandrel
