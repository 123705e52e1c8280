#pragma once

// Private to the table engine: the one transaction guard.

namespace vandrel {

class SqlConnection;

/// A transaction that holds the write lock from its start (BEGIN
/// IMMEDIATE: another program's write is waited for as long as the busy
/// timeout), rolled back when it goes uncommitted. Inside a transaction
/// already running on the connection it joins that one: its commit then
/// leaves the end to the outer one, and its going rolls nothing back (what
/// failed inside throws through the outer one, which rolls back).
///
/// SQLiteCpp's `SQLite::Transaction` is not used: it needs its own
/// `SQLite::Database`, cannot join a running transaction, and its failures
/// carry no file name.
class SqlTransaction {
public:
    /// Begins (or joins). Throws EDatabaseError, "The table is locked by
    /// another program." when the lock is not had within the busy timeout.
    explicit SqlTransaction(SqlConnection& connection);
    /// Rolls back unless committed or joined; never throws.
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    /// Commits (nothing for a joined one). Throws EDatabaseError, the
    /// transaction then still rolled back when the guard goes.
    void Commit();
    /// Whether it joined a transaction already running.
    bool Joined() const { return m_joined; }

private:
    SqlConnection& m_connection;
    bool m_joined = false;
    bool m_open = false;
};

} // namespace vandrel
