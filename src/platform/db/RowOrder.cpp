#include "platform/db/RowOrder.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <signal.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/RowSearch.h"
#include "platform/db/SharedFileLock.h"
#include "platform/db/SqlConnection.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/SqlValue.h"
#include "platform/db/TableStore.h"

namespace vandrel {

namespace {

// The size goes into the SQL as a literal, with negatives raised to 0, which sortTextFunction
// takes as no limit.
std::string fieldValue(const FilterColumn& c)
{
    if (c.kind == FieldKind::String) {
        return std::string(kSortTextFunction) + "(" + QuoteIdentifier(c.column) + ", "
            + std::to_string(std::max(c.size, 0)) + ")";
    }
    return std::string(kFilterFieldFunction) + "(" + QuoteIdentifier(c.column) + ", "
        + std::to_string(static_cast<int>(c.kind)) + ", " + std::to_string(std::max(c.size, 0))
        + ")";
}

void sortTextFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    std::string_view value(
        text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(args[0])));
    // Called once a row of a sort: no allocation for a text the field
    // holds whole (no more bytes than characters it keeps).
    const int size = sqlite3_value_int(args[1]);
    std::string cut;
    if (size > 0 && value.size() > static_cast<std::size_t>(size)) {
        cut = Utf8Prefix(value, static_cast<std::size_t>(size));
        value = cut;
    }
    thread_local std::string key;
    FoldForSearch(value, key);
    // ñ (C3 B1) between n and o: an n and a byte above every letter.
    for (std::size_t at = key.find("\xC3\xB1"); at != std::string::npos;
         at = key.find("\xC3\xB1", at + 2)) {
        key[at] = 'n';
        key[at + 1] = '\x7F';
    }
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

} // namespace

void RegisterOrderFunctions(sqlite3* db)
{
    sqlite3_create_function(db, kSortTextFunction, 2,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, sortTextFunction, nullptr,
        nullptr);
}

namespace {

// The sort key of a non-natural order, as an SQL expression.
std::string keyExpression(const RowOrder& order)
{
    // Needs at least one term; OrderByClause handles the natural order before calling this.
    const FilterColumn& first = order.terms.front().column;
    if (order.terms.size() == 1 && order.terms.front().sign > 0) {
        if (first.kind != FieldKind::Currency) {
            return fieldValue(first);
        }
        // An empty amount stays empty, first when rising.
        return "CAST(round(" + fieldValue(first) + " * 10000) AS INTEGER)";
    }
    // Whole ten-thousandths, so that amounts equal to the cent are ties
    // however their floating values differ in the last bits.
    std::string key;
    // A term of 12.5 with sign 1 and one of 2.25 with sign -1 give 125000 - 22500 = 102500. A lone
    // term with a negative sign is also built here, so its empty values count as 0 instead of
    // staying empty.
    for (const SortTerm& t : order.terms) {
        key += std::string(t.sign < 0 ? " - "
                       : key.empty()  ? ""
                                      : " + ")
            + "CAST(round(coalesce(" + fieldValue(t.column) + ", 0) * 10000) AS INTEGER)";
    }
    return "(" + key + ")";
}

} // namespace

std::string OrderByClause(const RowOrder& order)
{
    if (order.Natural()) {
        return " ORDER BY rowid";
    }
    // Ties keep the table's order whichever way the key runs.
    return " ORDER BY " + keyExpression(order) + (order.descending ? " DESC" : "") + ", rowid";
}

namespace {

// SELECT `columns` of the rows `filter` passes in `order`, from `table`
// as SQL names it (quoted, perhaps with its schema).
std::string orderedSelect(const std::string& columns, const std::string& table,
    const RowOrder& order, const FilterClause* filter)
{
    std::string sql = "SELECT " + columns + " FROM " + table;
    if (filter) {
        sql += " WHERE (" + filter->exactWhere + ")";
    }
    return sql + OrderByClause(order);
}

} // namespace

std::vector<std::int64_t> LoadOrderedRowIds(sqlite3* db, const std::string& path,
    const std::string& table, const RowOrder& order, const FilterClause* filter)
{
    RegisterFilterFunctions(db);
    RegisterOrderFunctions(db);
    SqlStatement st(db, orderedSelect("rowid", QuoteIdentifier(table), order, filter), path);
    const SqlStatement::Run run(st);
    if (filter) {
        BindFilterParameters(st, *filter);
    }
    std::vector<std::int64_t> ids;
    st.AppendFirstColumn(ids);
    return ids;
}

namespace {

// Each order on any connection has a name and a file of its own.
std::atomic<std::uint64_t> g_orders { 0 };

void exec(sqlite3* db, const std::string& sql, const std::string& path)
{
    SqlStatement st(db, sql, path);
    st.Exec();
}

constexpr std::string_view kOrderFolderPrefix = "vandrel-order-";

std::filesystem::path orderFolder()
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : folder;
}

// The order folders a program that ended without removing them (killed,
// or gone down) left behind: ours, named after a process that no longer
// runs. Another user's are theirs to remove.
void removeLeftOrders(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kOrderFolderPrefix, 0) != 0) {
            continue;
        }
        const std::string rest = name.substr(kOrderFolderPrefix.size());
        int pid = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (error != std::errc() || end == rest.data() || *end != '-' || pid <= 0) {
            continue;
        }
        struct stat st { };
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)
            || st.st_uid != ::getuid()) {
            continue;
        }
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code gone;
            std::filesystem::remove_all(entry.path(), gone);
        }
    }
}

// Each order gets a folder only this user can enter, made afresh: the
// temporary folder is shared, and a name there that someone else could
// guess and make first (a link, or a file of their own) must never be
// the file the sort writes or the window reads its rows from.
std::string orderFile(const std::string& ledger)
{
    const std::filesystem::path folder = orderFolder();
    removeLeftOrders(folder);
    std::string made
        = (folder / (std::string(kOrderFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX"))
              .string();
    if (!::mkdtemp(made.data())) {
        throw EDatabaseError("The sorted order cannot be written.", ledger,
            made + ": " + std::strerror(errno), SQLITE_CANTOPEN);
    }
    return (std::filesystem::path(made) / "order.db").string();
}

// The order's file goes with its folder, and whatever the engine wrote
// beside the file (a journal) with them.
void removeFile(const std::string& file)
{
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(file).parent_path(), ec);
}

} // namespace

OrderBuild::OrderBuild(std::string ledger, std::string table, RowOrder order,
    const FilterClause* filter, bool readOnly)
    : m_ledger(std::move(ledger))
    , m_table(std::move(table))
    , m_order(std::move(order))
    , m_file(orderFile(m_ledger))
    , m_readOnly(readOnly)
{
    if (filter) {
        m_filter = *filter;
    }
}

OrderBuild::~OrderBuild()
{
    if (!m_released) {
        removeFile(m_file);
    }
}

void OrderBuild::requireGoingOn() const
{
    const std::lock_guard lock(m_mutex);
    if (m_interrupted) {
        throw EDatabaseError("interrupted", m_ledger, "", SQLITE_INTERRUPT);
    }
}

void OrderBuild::Interrupt()
{
    const std::lock_guard lock(m_mutex);
    m_interrupted = true;
    if (m_db) {
        sqlite3_interrupt(m_db);
    }
}

void OrderBuild::Run()
{
    requireGoingOn();
    {
        // A run begun again starts from an empty file.
        std::error_code ec;
        std::filesystem::remove(m_file, ec);
        std::filesystem::remove(m_file + "-journal", ec);
    }
    // The order's own file is the connection's main database, so that it
    // may be written; the ledger is only read, beside it.
    const std::shared_ptr<SqlConnection> connection = SqlConnection::Open(m_file,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        m_ledger);
    sqlite3* db = connection->Handle();
    struct Reading {
        OrderBuild& build;
        Reading(OrderBuild& b, sqlite3* handle)
            : build(b)
        {
            const std::lock_guard lock(build.m_mutex);
            build.m_db = handle;
        }
        ~Reading()
        {
            // Never interrupted once it may close.
            const std::lock_guard lock(build.m_mutex);
            build.m_db = nullptr;
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
    } reading(*this, db);
    requireGoingOn();
    // Nothing of it is kept past the program's run: no journal, no sync.
    exec(db, "PRAGMA journal_mode = OFF", m_ledger);
    exec(db, "PRAGMA synchronous = OFF", m_ledger);
    exec(db, "PRAGMA temp_store = FILE", m_ledger);
    auto attach = [&](const std::string& name) {
        SqlStatement st(db, "ATTACH ?1 AS ledger", m_ledger);
        st.Bind(1, std::string_view(name));
        st.Exec();
        SqlStatement probe(db, "SELECT count(*) FROM ledger.sqlite_schema", m_ledger);
        probe.Step();
    };
    try {
        attach(m_ledger);
    } catch (const EDatabaseError&) {
        if (!m_readOnly) {
            throw;
        }
        // A ledger keeping a log in a folder this account cannot write is
        // read as it stands, as the data set's own connection reads it
        // under the lock it holds meanwhile.
        sqlite3_exec(db, "DETACH ledger", nullptr, nullptr, nullptr);
        attach(ImmutableUri(m_ledger));
    }
    RegisterFilterFunctions(db);
    RegisterOrderFunctions(db);
    exec(db, "CREATE TABLE main.o (pos INTEGER PRIMARY KEY, rid INTEGER NOT NULL)", m_ledger);
    // The key of each row as its field shows it, kept untyped so that the
    // sort below compares exactly what the ledger's own ORDER BY would.
    // Rows are only appended, in rowid order: a table of its own rowids
    // takes them at about half the cost of one keyed by the ledger's.
    // No journal: the copy is written once and read once, and a run that
    // fails is begun again from nothing. Pages stay the engine's own size:
    // its sorter sizes its buffers by the page, and 64 KiB pages took the
    // window's peak from 49 to 78 MB for no time gained.
    exec(db, "CREATE TEMP TABLE k (sk, rid INTEGER NOT NULL)", m_ledger);
    exec(db, "PRAGMA temp.journal_mode = OFF", m_ledger);
    requireGoingOn();
    copyRows(db);
    requireGoingOn();
    // No lock on the ledger while the copy is sorted: only the order's own
    // files are read and written. Positions from 1, ties by rowid.
    exec(db,
        std::string("INSERT INTO main.o (pos, rid) SELECT NULL, rid FROM temp.k ORDER BY sk")
            + (m_order.descending ? " DESC" : "") + ", rid",
        m_ledger);
    requireGoingOn();
    SqlStatement count(db, "SELECT coalesce(max(pos), 0) FROM main.o", m_ledger);
    m_count = count.Step() ? count.Int64(0) : 0;
}

void OrderBuild::copyRows(sqlite3* db)
{
    const FilterClause* filter = m_filter ? &*m_filter : nullptr;
    // The filter's constants are ?1..?n; the range of rowids comes after.
    const int from = filter ? static_cast<int>(filter->params.size()) + 1 : 1;
    const std::string ledgerTable = "ledger." + QuoteIdentifier(m_table);
    std::string first = std::to_string(from);
    first.insert(first.begin(), '?');
    std::string last = std::to_string(from + 1);
    last.insert(last.begin(), '?');
    SqlStatement begin(db, "BEGIN", m_ledger);
    SqlStatement commit(db, "COMMIT", m_ledger);
    SqlStatement version(db, "PRAGMA ledger.data_version", m_ledger);
    // Where a read of `rows` rows from `next` ends: counted in rows, not
    // in rowids, so that neither a gap in the rowids nor a filter passing
    // few rows makes a read longer than its rows.
    SqlStatement end(db,
        "SELECT rowid FROM " + ledgerTable + " WHERE rowid >= ?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
        m_ledger);
    SqlStatement copy(db,
        "INSERT INTO temp.k (sk, rid) SELECT "
            + (m_order.Natural() ? std::string("NULL") : keyExpression(m_order)) + ", rowid FROM "
            + ledgerTable + " WHERE rowid >= " + first + " AND rowid <= " + last
            + (filter ? " AND (" + filter->exactWhere + ")" : std::string()),
        m_ledger);
    SqlStatement clear(db, "DELETE FROM temp.k", m_ledger);
    int rows = m_readRows > 0 ? m_readRows : kFirstReadRows;
    int copies = 1;
    // The version every read of this copy saw; none before its first.
    std::int64_t seen = -1;
    std::int64_t next = INT64_MIN;
    std::int64_t copied = 0;
    // A writer holding the file past the busy timeout (a long import)
    // refuses one read; the sort, on its own thread, waits it out rather
    // than fail, until it is stopped or the writer has held on too long.
    int refused = 0;
    for (bool whole = false; !whole;) {
        const auto began = std::chrono::steady_clock::now();
        std::int64_t now = 0;
        std::int64_t stop = INT64_MAX;
        std::int64_t read = 0;
        try {
            begin.Reset();
            begin.Exec();
            // The version of the file as this read sees it: each read is a
            // transaction of its own, the lock let go between two.
            version.Reset();
            now = version.Step() ? version.Int64(0) : 0;
            version.Reset();
            {
                const SqlStatement::Run run(end);
                end.Bind(1, next);
                end.Bind(2, static_cast<std::int64_t>(rows - 1));
                if (end.Step()) {
                    stop = end.Int64(0);
                }
            }
            {
                const SqlStatement::Run run(copy);
                if (filter) {
                    BindFilterParameters(copy, *filter);
                }
                copy.Bind(from, next);
                copy.Bind(from + 1, stop);
                copy.Exec();
            }
            read = sqlite3_changes64(db);
            commit.Reset();
            commit.Exec();
        } catch (const EDatabaseError& e) {
            if (!sqlite3_get_autocommit(db)) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            if (!e.Locked() || ++refused > kMostRefusedReads) {
                throw;
            }
            requireGoingOn();
            continue;
        }
        refused = 0;
        whole = stop == INT64_MAX;
        if (m_readRows <= 0) {
            // A read holds the file about kReadTime, whatever a row costs.
            const auto took = std::chrono::steady_clock::now() - began;
            if (took > kReadTime && rows >= 2 * kFewestReadRows) {
                rows /= 2;
            } else if (took < kReadTime / 2 && rows <= kMostReadRows / 2) {
                rows *= 2;
            }
        }
        if (seen >= 0 && seen != now && copies < kMostCopies) {
            // Another program committed between two reads: what was copied
            // mixes two states of the file, so it is copied again from the
            // start. A writer that never pauses for a whole copy gets the
            // rows as read after a few tries; the data set, which has seen
            // no change since before the sort began, sorts again after it.
            ++copies;
            clear.Reset();
            clear.Exec();
            seen = -1;
            next = INT64_MIN;
            copied = 0;
            whole = false;
        } else {
            seen = now;
            next = whole ? next : stop + 1;
            copied += read;
        }
        if (m_onRead) {
            m_onRead(copied);
        }
        requireGoingOn();
    }
}

OrderTable::OrderTable(sqlite3* db, std::string path, OrderBuild& built)
    : m_db(db)
    , m_path(std::move(path))
{
    attach(built);
}

OrderTable::OrderTable(sqlite3* db, std::string path, const std::string& table,
    const RowOrder& order, const FilterClause* filter)
    : m_db(db)
    , m_path(std::move(path))
{
    OrderBuild built(m_path, table, order, filter, sqlite3_db_readonly(db, "main") == 1);
    built.Run();
    attach(built);
}

void OrderTable::attach(OrderBuild& built)
{
    const std::string name = "vandrel_order_" + std::to_string(++g_orders);
    {
        SqlStatement st(m_db, "ATTACH ?1 AS " + QuoteIdentifier(name), m_path);
        st.Bind(1, std::string_view(built.File()));
        st.Exec();
    }
    // Attached, the file is this object's to remove.
    built.Release();
    m_name = name;
    m_file = built.File();
    m_count = built.Count();
    try {
        m_range = std::make_unique<SqlStatement>(m_db,
            "SELECT rid FROM " + QuoteIdentifier(m_name)
                + ".o WHERE pos > ?1 AND pos <= ?2 ORDER BY pos",
            m_path);
    } catch (...) {
        sqlite3_exec(
            m_db, ("DETACH " + QuoteIdentifier(m_name)).c_str(), nullptr, nullptr, nullptr);
        removeFile(m_file);
        throw;
    }
}

OrderTable::~OrderTable()
{
    m_range.reset();
    m_position.reset();
    sqlite3_exec(m_db, ("DETACH " + QuoteIdentifier(m_name)).c_str(), nullptr, nullptr, nullptr);
    removeFile(m_file);
}

void OrderTable::AppendRowIds(
    std::int64_t first, std::int64_t count, std::vector<std::int64_t>& out)
{
    // The table's positions count from 1.
    const SqlStatement::Run run(*m_range);
    m_range->Bind(1, first);
    m_range->Bind(2, first + count);
    m_range->AppendFirstColumn(out);
}

std::optional<std::int64_t> OrderTable::PositionOf(std::int64_t rowId)
{
    if (!m_position) {
        try {
            exec(m_db,
                "CREATE INDEX IF NOT EXISTS " + QuoteIdentifier(m_name) + ".o_rid ON o (rid)",
                m_path);
        } catch (const EDatabaseError&) {
            // A connection that may not write (a ledger opened for
            // reading) reads the order through instead.
        }
        m_position = std::make_unique<SqlStatement>(
            m_db, "SELECT pos FROM " + QuoteIdentifier(m_name) + ".o WHERE rid = ?", m_path);
    }
    const SqlStatement::Run run(*m_position);
    m_position->Bind(1, rowId);
    if (!m_position->Step()) {
        return std::nullopt;
    }
    return m_position->Int64(0) - 1;
}

RowPlacement::RowPlacement(
    sqlite3* db, std::string path, const std::string& table, const RowOrder& order)
    : m_descending(order.descending)
{
    RegisterFilterFunctions(db);
    RegisterOrderFunctions(db);
    m_key = std::make_unique<SqlStatement>(db,
        "SELECT " + keyExpression(order) + " FROM " + QuoteIdentifier(table) + " WHERE rowid = ?",
        std::move(path));
}

// Defined here because the unique_ptr needs the complete Statement type to delete it.
RowPlacement::~RowPlacement() = default;

RowPlacement::Key RowPlacement::keyOf(std::int64_t rowId)
{
    const SqlStatement::Run run(*m_key);
    m_key->Bind(1, rowId);
    if (!m_key->Step()) {
        return {};
    }
    return m_key->Stored(0);
}

bool RowPlacement::before(const Key& a, std::int64_t aRow, const Key& b, std::int64_t bRow) const
{
    // As the engine orders the keys: empty first, then numbers, then text
    // byte by byte (the keys hold no other kinds).
    using Type = StoredValue::Type;
    auto rank = [](Type type) {
        return type == Type::Null ? 0 : type == Type::Integer || type == Type::Float ? 1 : 2;
    };
    int order = rank(a.type) - rank(b.type);
    if (order == 0 && rank(a.type) == 1) {
        if (a.type == Type::Integer && b.type == Type::Integer) {
            order = a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        } else {
            const double x = a.type == Type::Integer ? static_cast<double>(a.integer) : a.real;
            const double y = b.type == Type::Integer ? static_cast<double>(b.integer) : b.real;
            order = x < y ? -1 : x > y ? 1 : 0;
        }
    } else if (order == 0 && rank(a.type) == 2) {
        const int c = a.bytes.compare(b.bytes);
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (order != 0) {
        return m_descending ? order > 0 : order < 0;
    }
    return aRow < bRow;
}

std::size_t RowPlacement::Position(const std::vector<std::int64_t>& rows, std::int64_t rowId)
{
    return Position(
        rows.size(), [&](std::size_t at) { return rows[at]; }, rowId);
}

std::size_t RowPlacement::Position(
    std::size_t count, const std::function<std::int64_t(std::size_t)>& rowAt, std::int64_t rowId)
{
    const Key key = keyOf(rowId);
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::int64_t row = rowAt(middle);
        if (before(keyOf(row), row, key, rowId)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

} // namespace vandrel
