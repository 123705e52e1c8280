#pragma once

// Private to the table engine: the one way a file is opened.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/db/SqlCounts.h"
#include "platform/db/SqlStatement.h"

struct sqlite3;

namespace vandrel {

class SqlRowWriter;

/// How long every connection waits for another program's lock before the
/// engine's "locked" error: a short wait rides out another program's brief
/// write; a longer lock surfaces as the error and the work is not done.
inline constexpr int kBusyTimeoutMs = 250;

/// One open connection to a table file, with the statements prepared once
/// for it and the guarded writes of its tables. Every connection the
/// program and the tool open is one of these, so each gets the same busy
/// timeout and the same engine-error translation.
///
/// SQLiteCpp's `SQLite::Database` is not used: the connection must also be
/// found from the raw handle that a search, an order or the undo history is
/// handed (Of), and adopt one opened elsewhere.
class SqlConnection {
public:
    /// Opens `path` (an SQLite file name, or a URI with SQLITE_OPEN_URI)
    /// with the engine's open `flags`, the busy timeout set. `name` names
    /// the file in error texts (the path when empty). Throws EDatabaseError;
    /// a failed open leaves nothing open.
    static std::shared_ptr<SqlConnection> Open(
        const std::string& path, int flags, const std::string& name = {});
    /// The connection of `db`: the one that opened it, or else a holder of
    /// it that does not close it (a connection opened elsewhere), kept
    /// while anyone holds it. `path` names the file in error texts.
    static std::shared_ptr<SqlConnection> Of(sqlite3* db, const std::string& path);

    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    sqlite3* Handle() const { return m_db; }
    /// The file's name in error texts.
    const std::string& Path() const { return m_path; }

    /// The statement `sql` on this connection, prepared the first time it is
    /// asked for and kept while the connection lives. Throws EDatabaseError.
    SqlStatement& Cached(const std::string& sql);
    /// A statement of its own, prepared now (for one run, or kept by the
    /// caller). Throws EDatabaseError.
    SqlStatement Prepare(std::string_view sql);
    /// Runs SQL that returns no rows. Throws EDatabaseError.
    void Exec(const std::string& sql);

    /// The guarded write of `table`, one per table and connection.
    SqlRowWriter& Writer(const std::string& table);

    /// What this connection's statements did so far.
    const SqlCounts& Counts() const { return m_counts; }
    /// The counts of every connection ever opened in this process, for a
    /// benchmark that reaches the engine only through a data set.
    static SqlCounts TotalCounts();

    /// Throws the connection's last failure as EDatabaseError.
    [[noreturn]] void Fail() const;

private:
    friend class SqlStatement;
    SqlConnection(sqlite3* db, std::string path, bool owned);
    /// The counters of `db`'s connection, or of no connection.
    static SqlCounts* countsOf(sqlite3* db);

    sqlite3* m_db;
    std::string m_path;
    bool m_owned;
    SqlCounts m_counts;
    std::map<std::string, SqlStatement, std::less<>> m_cached;
    std::map<std::string, std::unique_ptr<SqlRowWriter>, std::less<>> m_writers;
};

} // namespace vandrel
