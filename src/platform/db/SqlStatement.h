#pragma once

// Private to the table engine: the one holder of a prepared statement.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldValue.h"
#include "platform/db/StoredValue.h"
#include "platform/db/TField.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vandrel {

struct SqlCounts;

/// A prepared statement, finalized when it goes. Every statement of the
/// engine is one of these, so that each failure becomes EDatabaseError
/// with the file's name (EngineError.h), each value is bound and read one
/// way, and a test can count what a write prepares and reads.
///
/// SQLiteCpp's `SQLite::Statement` is not used: it can only be made on its
/// own `SQLite::Database`, while searches, orders and the undo history are
/// handed the raw connection; its failures carry no file name, so each call
/// needed its own translation; and its per-column objects cost a good part
/// of a million-row listing.
///
/// To adopt it: `SqlStatement st(db, sql, path);` (or `Cached(sql)` on the
/// SqlConnection, to prepare it once per connection) then, for each run,
/// `const SqlStatement::Run run(st);` (reset before, reset after, so no
/// read lock outlives the run), `st.Bind(...)`, `while (st.Step()) {...}`.
/// A list of rowids is `st.AppendFirstColumn(ids)`; a key or a value as
/// stored is `st.Stored(column)`; a filter's constants are bound with
/// BindFilterParameters (SqlValue.h). A statement whose bindings are kept
/// between runs (a search's text) is `Reset()` instead of Run. Parameters
/// and columns are numbered as SQLite numbers them: parameters from 1,
/// columns from 0.
class SqlStatement {
public:
    /// An empty holder, for a statement prepared later.
    SqlStatement() = default;
    /// Prepares `sql` on `db`; `path` names the file in error texts.
    /// Throws EDatabaseError with the engine's text when the engine refuses it.
    SqlStatement(sqlite3* db, std::string_view sql, std::string path);
    ~SqlStatement();
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    /// One use of the statement: resets it and clears its bindings at the
    /// start, resets it at the end, whatever happens in between.
    class Run {
    public:
        explicit Run(SqlStatement& statement);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        SqlStatement& m_statement;
    };

    /// Whether a statement is held.
    bool Prepared() const { return m_st != nullptr; }
    /// The engine's statement, for the engine's own functions; valid while held.
    sqlite3_stmt* Handle() const { return m_st; }
    /// The file's name in error texts.
    const std::string& Path() const { return m_path; }

    void BindNull(int index);
    void Bind(int index, std::int64_t value);
    void Bind(int index, double value);
    /// Binds text, copied: the value need not outlive the call.
    void Bind(int index, std::string_view text);
    /// Binds a value exactly as stored: its storage class and its bytes.
    void Bind(int index, const StoredValue& value);
    /// Binds a field's value as the field stores it (StoredOf).
    void Bind(int index, const FieldValue& value, FieldKind kind);

    /// Runs the statement to its next row: true when there is one, false at
    /// the end. Throws EDatabaseError with the engine's text, the statement
    /// reset.
    bool Step();
    /// Runs the statement to its end, past any rows.
    void Exec();
    /// Runs the statement to its end, appending the first column of every
    /// row to `out` (a list of rowids: a million steps are the whole cost of
    /// a list, so the loop makes no call per row). On a failure `out` is as
    /// it was before, and EDatabaseError is thrown.
    void AppendFirstColumn(std::vector<std::int64_t>& out);
    /// Resets the statement, keeping its bindings; never throws.
    void Reset();
    /// Forgets every binding.
    void ClearBindings();

    /// The storage class of a column of the current row (SQLITE_INTEGER...).
    int Type(int column) const;
    std::int64_t Int64(int column) const;
    double Double(int column) const;
    /// A column as text, as the engine converts it.
    std::string Text(int column) const;
    /// A column exactly as stored: its storage class and its bytes.
    StoredValue Stored(int column) const;
    /// Refills `value` with a column exactly as stored, keeping its buffer.
    void ReadStored(int column, StoredValue& value) const;

    /// Resets the statement and throws the connection's last failure as
    /// EDatabaseError.
    [[noreturn]] void Fail() const;

private:
    sqlite3_stmt* m_st = nullptr;
    std::string m_path;
    SqlCounts* m_counts = nullptr;
};

/// A field's value as it is stored: empty as NULL, a date as its ISO text,
/// numbers and text in their own storage classes.
StoredValue StoredOf(const FieldValue& value, FieldKind kind);

} // namespace vandrel
