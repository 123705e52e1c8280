#include "platform/db/SqlConnection.h"

#include <mutex>
#include <unordered_map>

#include <sqlite3.h>

#include "platform/db/EngineError.h"
#include "platform/db/InterruptedWrite.h"
#include "platform/db/SqlRowWriter.h"

namespace vandrel {

namespace {

// Which connection a raw handle belongs to, so that whoever is handed the
// handle reaches its statements and its counts.
struct Registry {
    std::mutex lock;
    std::unordered_map<sqlite3*, std::weak_ptr<SqlConnection>> connections;
    std::unordered_map<sqlite3*, SqlConnection*> live;
    SqlCounts closed; ///< what connections that have gone did
};

Registry& registry()
{
    static Registry r;
    return r;
}

// The engine counts every allocation under one global lock, for memory
// figures nothing here asks for: a large import's scan and inserts spent a
// fifth of their time on it. Set before the engine starts, once.
void configureEngine()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

SqlConnection::SqlConnection(sqlite3* db, std::string path, bool owned)
    : m_db(db)
    , m_path(std::move(path))
    , m_owned(owned)
{
}

std::shared_ptr<SqlConnection> SqlConnection::Open(
    const std::string& path, int flags, const std::string& name)
{
    configureEngine();
    const std::string shown = name.empty() ? path : name;
    if ((flags & SQLITE_OPEN_READONLY) != 0 && (flags & SQLITE_OPEN_URI) == 0) {
        UndoInterruptedWrite(path);
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        const std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        RaiseEngineError(DescribeEngineCode(code), shown, text, code);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::shared_ptr<SqlConnection> connection(new SqlConnection(db, shown, true));
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    r.connections[db] = connection;
    r.live[db] = connection.get();
    return connection;
}

std::shared_ptr<SqlConnection> SqlConnection::Of(sqlite3* db, const std::string& path)
{
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    if (auto known = r.connections[db].lock()) {
        return known;
    }
    std::shared_ptr<SqlConnection> connection(new SqlConnection(db, path, false));
    r.connections[db] = connection;
    r.live[db] = connection.get();
    return connection;
}

SqlConnection::~SqlConnection()
{
    {
        Registry& r = registry();
        const std::lock_guard hold(r.lock);
        r.connections.erase(m_db);
        r.live.erase(m_db);
        r.closed.prepared += m_counts.prepared;
        r.closed.rowsRead += m_counts.rowsRead;
    }
    m_writers.clear();
    m_cached.clear();
    if (m_owned) {
        // Statements kept elsewhere past the connection close it as they go.
        sqlite3_close_v2(m_db);
    }
}

SqlCounts* SqlConnection::countsOf(sqlite3* db)
{
    // Statements on a connection opened elsewhere, not yet known, count here.
    static SqlCounts elsewhere;
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    const auto at = r.live.find(db);
    return at == r.live.end() ? &elsewhere : &at->second->m_counts;
}

SqlCounts SqlConnection::TotalCounts()
{
    Registry& r = registry();
    const std::lock_guard hold(r.lock);
    SqlCounts total = r.closed;
    for (const auto& [db, connection] : r.live) {
        total.prepared += connection->m_counts.prepared;
        total.rowsRead += connection->m_counts.rowsRead;
    }
    return total;
}

SqlStatement& SqlConnection::Cached(const std::string& sql)
{
    const auto at = m_cached.find(sql);
    if (at != m_cached.end()) {
        return at->second;
    }
    return m_cached.emplace(sql, SqlStatement(m_db, sql, m_path)).first->second;
}

SqlStatement SqlConnection::Prepare(std::string_view sql)
{
    return SqlStatement(m_db, sql, m_path);
}

void SqlConnection::Exec(const std::string& sql)
{
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail();
    }
}

SqlRowWriter& SqlConnection::Writer(const std::string& table)
{
    const auto at = m_writers.find(table);
    if (at != m_writers.end()) {
        return *at->second;
    }
    auto writer = std::make_unique<SqlRowWriter>(*this, table);
    return *m_writers.emplace(table, std::move(writer)).first->second;
}

void SqlConnection::Fail() const
{
    RaiseEngineError(m_db, m_path);
}

} // namespace vandrel
