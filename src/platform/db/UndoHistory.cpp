/*
 * Takes saved row changes back and makes them again by writing stored column values through SQLite
 * statements. Undo and Redo pick a step from one list split at m_done: steps below it are in
 * force, steps from it on have been taken back. Both hand the step's two states to apply, in
 * opposite order, which checks the row and writes it in one transaction. m_done moves only once
 * apply has returned, so a failed write leaves the list and the file in agreement. Column values
 * are matched by position with m_columns, which the constructor fills.
 */
#include "platform/db/UndoHistory.h"

#include <sqlite3.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/EngineError.h"
#include "platform/db/TableStore.h"

namespace vandrel {

namespace {

const char* const kChangedElsewhere = "The entry was changed by another program.";
const char* const kNothingToUndo = "There is no change to undo.";
const char* const kNothingToRedo = "There is no change to redo.";

// Owns one statement and finalizes it on every way out, including a throw. Finalizing a null
// statement does nothing, so a failed prepare needs no special case.
struct Prepared {
    sqlite3_stmt* st = nullptr;
    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { sqlite3_finalize(st); }
};

// Reads the value by its storage class, not the column's declared type, so writing it back stores
// the same class. A NULL takes the default branch and leaves `v` as constructed.
StoredValue columnValue(sqlite3_stmt* st, int index)
{
    StoredValue v;
    switch (sqlite3_column_type(st, index)) {
    case SQLITE_INTEGER:
        v.type = StoredValue::Type::Integer;
        v.integer = sqlite3_column_int64(st, index);
        break;
    case SQLITE_FLOAT:
        v.type = StoredValue::Type::Float;
        v.real = sqlite3_column_double(st, index);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const bool text = sqlite3_column_type(st, index) == SQLITE_TEXT;
        v.type = text ? StoredValue::Type::Text : StoredValue::Type::Blob;
        // Asked for as a blob, text keeps its own bytes, no conversion.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(st, index));
        // The engine returns a null pointer for a zero-length blob, hence the fallback to an empty
        // literal.
        v.bytes.assign(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(st, index)));
        break;
    }
    default:
        break;
    }
    return v;
}

void bindValue(sqlite3_stmt* st, int index, const StoredValue& v)
{
    switch (v.type) {
    case StoredValue::Type::Null:
        sqlite3_bind_null(st, index);
        break;
    case StoredValue::Type::Integer:
        sqlite3_bind_int64(st, index, v.integer);
        break;
    case StoredValue::Type::Float:
        sqlite3_bind_double(st, index, v.real);
        break;
    case StoredValue::Type::Text:
        // SQLITE_TRANSIENT has the engine copy the bytes, so the binding does not depend on how
        // long `v` lives.
        sqlite3_bind_text(
            st, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case StoredValue::Type::Blob:
        sqlite3_bind_blob(
            st, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    }
}

// Rolls back unless committed; never throws.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db)
        : m_db(db)
    {
        // IMMEDIATE takes the write lock at the start, so no other connection can write between
        // the check of the row and its change. BEGIN fails inside a transaction already running;
        // m_open then stays false and the destructor leaves that outer transaction alone.
        m_open = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteTransaction()
    {
        if (m_open) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    bool Open() const { return m_open; }
    bool Commit()
    {
        // A COMMIT refused because the file is busy leaves the transaction open; m_open stays true
        // so that the destructor rolls it back.
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return false;
        }
        m_open = false;
        return true;
    }

private:
    sqlite3* m_db;
    bool m_open = false;
};

} // namespace

UndoHistory::UndoHistory(sqlite3* db, std::string path, std::string table)
    : m_db(db)
    , m_path(std::move(path))
    , m_table(std::move(table))
{
    Prepared info;
    // Ordered by cid, the names stand in table order, which fixes the position of each value in a
    // StoredRow.
    const char* sql = "SELECT name FROM pragma_table_info(?) ORDER BY cid";
    if (sqlite3_prepare_v2(db, sql, -1, &info.st, nullptr) != SQLITE_OK) {
        raise();
    }
    sqlite3_bind_text(info.st, 1, m_table.data(), static_cast<int>(m_table.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(info.st)) == SQLITE_ROW) {
        m_columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.st, 0)));
    }
    if (rc != SQLITE_DONE) {
        raise();
    }
}

void UndoHistory::raise() const
{
    RaiseEngineError(m_db, m_path);
}

std::optional<StoredRow> UndoHistory::ReadRow(std::int64_t rowId) const
{
    // The constant 1 lets every column be added with a leading comma and keeps the list valid
    // without columns. For columns a and b the result has 1, a, b, so column i is read at index i
    // + 1.
    std::string sql = "SELECT 1";
    for (const std::string& c : m_columns) {
        sql += ", " + QuoteIdentifier(c);
    }
    sql += " FROM " + QuoteIdentifier(m_table) + " WHERE rowid = ?";
    Prepared select;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &select.st, nullptr)
        != SQLITE_OK) {
        raise();
    }
    sqlite3_bind_int64(select.st, 1, rowId);
    const int rc = sqlite3_step(select.st);
    if (rc == SQLITE_DONE) {
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        raise();
    }
    StoredRow row;
    row.reserve(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        row.push_back(columnValue(select.st, static_cast<int>(i) + 1));
    }
    return row;
}

void UndoHistory::Record(UndoStep step)
{
    if (step.before == step.after) {
        return;
    }
    // Drops the steps taken back. With five steps and two undone, m_done is 3: the last two go,
    // the new step becomes the fourth and m_done becomes 4.
    m_steps.resize(m_done);
    m_steps.push_back(std::move(step));
    m_done = m_steps.size();
}

void UndoHistory::Clear()
{
    m_steps.clear();
    m_done = 0;
}

UndoStep UndoHistory::Undo()
{
    if (!CanUndo()) {
        throw EDatabaseError(kNothingToUndo);
    }
    const UndoStep& step = m_steps[m_done - 1];
    // The row must hold `after` and receives `before`; a throw here skips the decrement below.
    apply(step.rowId, step.after, step.before);
    --m_done;
    return step;
}

UndoStep UndoHistory::Redo()
{
    if (!CanRedo()) {
        throw EDatabaseError(kNothingToRedo);
    }
    // Steps count from zero, so m_done is also the index of the earliest step taken back.
    const UndoStep& step = m_steps[m_done];
    apply(step.rowId, step.before, step.after);
    ++m_done;
    return step;
}

// Chooses the statement by which state is absent: no `wanted` deletes, no `expected` inserts, both
// present updates. They are never both absent, since Record drops a step whose two states are
// equal.
void UndoHistory::apply(std::int64_t rowId, const std::optional<StoredRow>& expected,
    const std::optional<StoredRow>& wanted)
{
    WriteTransaction tx(m_db);
    if (!tx.Open()) {
        raise();
    }
    // With the write lock held, the row must be as the change left it: a
    // value another program stored since is never put back over.
    if (ReadRow(rowId) != expected) {
        // The exception unwinds through `tx`, which rolls back before Undo or Redo could move
        // m_done.
        RaiseEngineError(kChangedElsewhere, m_path, "", 0);
    }
    const std::string table = QuoteIdentifier(m_table);
    std::string sql;
    std::vector<std::size_t> written;
    if (!wanted) {
        sql = "DELETE FROM " + table + " WHERE rowid = ?";
    } else if (!expected) {
        // Back under its own rowid, with every column as it was.
        std::string names = "rowid";
        std::string marks = "?";
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            names += ", " + QuoteIdentifier(m_columns[i]);
            marks += ", ?";
            written.push_back(i);
        }
        sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    } else {
        std::string assignments;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            // Only differing columns are set. From (7, a, 2) to (7, b, 2) the second alone is
            // assigned, with its value as parameter 1 and the rowid as parameter 2.
            if ((*expected)[i] != (*wanted)[i]) {
                assignments
                    += (assignments.empty() ? "" : ", ") + QuoteIdentifier(m_columns[i]) + " = ?";
                written.push_back(i);
            }
        }
        if (written.empty()) {
            return;
        }
        sql = "UPDATE " + table + " SET " + assignments + " WHERE rowid = ?";
    }
    Prepared write;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &write.st, nullptr)
        != SQLITE_OK) {
        raise();
    }
    // Parameters follow the order of the marks in the text: an insert has the rowid first, an
    // update has it after the column values, and a delete has nothing else, as `written` is empty.
    int n = 1;
    if (wanted && !expected) {
        sqlite3_bind_int64(write.st, n++, rowId);
    }
    for (std::size_t i : written) {
        bindValue(write.st, n++, (*wanted)[i]);
    }
    if (expected) {
        sqlite3_bind_int64(write.st, n, rowId);
    }
    // None of these statements returns rows, so success is SQLITE_DONE. On failure the error is
    // raised while the transaction is still open, before the ROLLBACK in the destructor can
    // replace the connection's error text.
    if (sqlite3_step(write.st) != SQLITE_DONE) {
        raise();
    }
    if (!tx.Commit()) {
        raise();
    }
}

} // namespace vandrel
