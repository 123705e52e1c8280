#include "platform/db/TableStore.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/EngineError.h"
#include "platform/db/ParadoxTable.h"
#include "platform/db/SqlValue.h"
#include "platform/locale/DateTime.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

// A short wait rides out another program's brief write; a longer lock
// surfaces as the engine's error and the entry stays pending.
constexpr int kBusyTimeoutMs = 250;
// Doubtful rows up to this many are checked one at a time; more are
// decided in one scan of their own.
constexpr std::size_t kDoubtfulRowsChecked = 64;

std::string upper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

[[noreturn]] void raise(const std::string& description, const std::string& path,
    const std::string& engineText, int code)
{
    throw EDatabaseError(description, path, engineText, code);
}

std::string describe(int code)
{
    return DescribeEngineCode(code);
}

[[noreturn]] void raise(const SQLite::Exception& e, const std::string& path)
{
    const int code = e.getExtendedErrorCode() >= 0 ? e.getExtendedErrorCode() : e.getErrorCode();
    raise(describe(code), path, e.what(), code);
}

int declaredLength(const std::string& type)
{
    const auto open = type.find('(');
    const auto close = type.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) {
        return 0;
    }
    int n = 0;
    auto first = type.data() + open + 1;
    while (first < type.data() + close && *first == ' ') {
        ++first;
    }
    const auto [ptr, ec] = std::from_chars(first, type.data() + close, n);
    return ec == std::errc() ? n : 0;
}

// What a declared column type holds, by the names other tools give them.
ColumnInfo classify(std::string name, std::string declared, bool integerPrimaryKey)
{
    ColumnInfo info;
    info.name = std::move(name);
    info.declaredType = declared;
    const std::string t = upper(declared);
    const std::string stem = t.substr(0, t.find('('));
    auto has = [&](const char* word) { return stem.find(word) != std::string::npos; };
    if (integerPrimaryKey) {
        info.kind = FieldKind::AutoInc;
        info.rowIdAlias = true;
    } else if (has("AUTOINC")) {
        info.kind = FieldKind::AutoInc;
    } else if (has("INT")) {
        info.kind = FieldKind::Integer;
    } else if (stem == "DATE") {
        info.kind = FieldKind::Date;
    } else if (has("CHAR") || has("TEXT") || has("STRING")) {
        info.kind = FieldKind::String;
        info.size = declaredLength(t);
    } else if (has("MONEY") || has("CURRENCY")) {
        info.kind = FieldKind::Currency;
    } else if (has("REAL") || has("FLOA") || has("DOUB")) {
        info.kind = FieldKind::Float;
    }
    return info;
}

std::optional<double> numberFromText(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

// A column's value in its own storage class, so nothing is converted.
StoredValue storedValue(const SQLite::Column& col)
{
    StoredValue v;
    const int type = col.getType();
    switch (type) {
    case SQLITE_INTEGER:
        v.type = StoredValue::Type::Integer;
        v.integer = col.getInt64();
        break;
    case SQLITE_FLOAT:
        v.type = StoredValue::Type::Float;
        v.real = col.getDouble();
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        v.type = type == SQLITE_TEXT ? StoredValue::Type::Text : StoredValue::Type::Blob;
        const auto* data = static_cast<const char*>(col.getBlob());
        v.bytes.assign(data ? data : "", static_cast<std::size_t>(col.getBytes()));
        break;
    }
    default:
        break;
    }
    return v;
}

// A stored value as the bound field reads it. Values another program wrote
// in a form the field cannot hold read as empty rather than failing the row.
// `asText` asks SQLite for the one conversion left to it: a number read as text.
FieldValue readValue(
    const StoredValue& v, const BoundColumn& bound, const std::function<std::string()>& asText)
{
    using Type = StoredValue::Type;
    if (v.type == Type::Null) {
        return {};
    }
    switch (bound.kind) {
    case FieldKind::AutoInc:
    case FieldKind::Integer:
        if (v.type == Type::Integer) {
            return v.integer;
        }
        return {};
    case FieldKind::Date:
        if (v.type == Type::Text) {
            if (auto d = FromIsoDate(v.bytes)) {
                return *d;
            }
        }
        return {};
    case FieldKind::String: {
        std::string s;
        if (v.type == Type::Text || v.type == Type::Blob) {
            s = v.bytes;
        } else {
            s = asText();
        }
        if (bound.size > 0 && Utf8Length(s) > static_cast<std::size_t>(bound.size)) {
            s = Utf8Prefix(s, static_cast<std::size_t>(bound.size));
        }
        return s;
    }
    case FieldKind::Currency:
    case FieldKind::Float:
        if (v.type == Type::Integer) {
            return static_cast<double>(v.integer);
        }
        if (v.type == Type::Float) {
            return v.real;
        }
        if (v.type == Type::Text) {
            if (auto d = numberFromText(v.bytes)) {
                return *d;
            }
        }
        return {};
    case FieldKind::Unknown:
        break;
    }
    return {};
}

FieldValue readValue(const SQLite::Column& col, const BoundColumn& bound)
{
    return readValue(storedValue(col), bound, [&] { return col.getString(); });
}

// True for a file whose header says it keeps a write-ahead log.
bool walFile(const std::filesystem::path& p)
{
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) {
        return false;
    }
    unsigned char header[20] = {};
    const bool whole = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    return whole && header[18] == 2 && header[19] == 2;
}

// The file as an SQLite URI that reads it as it is, writing nothing beside it.
std::string immutableUri(const std::string& path)
{
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[static_cast<unsigned char>(c) >> 4];
            uri += hex[static_cast<unsigned char>(c) & 15];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

bool writable(const std::filesystem::path& p)
{
    return ::access(p.c_str(), W_OK) == 0;
}

} // namespace

void BindFieldValue(SQLite::Statement& st, int index, const FieldValue& value, FieldKind kind)
{
    if (IsNullValue(value)) {
        st.bind(index);
    } else if (kind == FieldKind::Date) {
        st.bind(index, ToIsoDate(std::get<double>(value)));
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        st.bind(index, static_cast<int64_t>(*i));
    } else if (const auto* d = std::get_if<double>(&value)) {
        st.bind(index, *d);
    } else {
        st.bind(index, std::get<std::string>(value));
    }
}

std::string QuoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

// A statement left mid-step holds a read lock, and one that failed hands its
// error to the next reset: every use ends with a reset that throws nothing.
struct ResetOnExit {
    SQLite::Statement& st;
    ~ResetOnExit() { st.tryReset(); }
};

struct StatementFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

struct TableStore::Impl {
    std::optional<SQLite::Database> db;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> selectIds;
    std::optional<SQLite::Statement> selectRange;
    std::optional<SQLite::Statement> selectOne;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> dataVersion;
    std::optional<SQLite::Statement> insert;
    std::optional<SQLite::Statement> remove;
};

TableStore::TableStore(const std::string& path, bool readOnly, const std::string& table)
    : m_impl(std::make_unique<Impl>())
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::absolute(path, ec);
    m_path = ec ? path : file.string();
    m_table = table.empty() ? fs::path(path).stem().string() : table;

    const auto status = fs::status(file, ec);
    if (ec || !fs::exists(status)) {
        raise("The table file does not exist.", m_path, "", SQLITE_CANTOPEN);
    }
    if (!fs::is_regular_file(status)) {
        raise("The table file cannot be opened.", m_path, "It is not a file.", SQLITE_CANTOPEN);
    }
    if (::access(file.c_str(), R_OK) != 0) {
        raise("Access to the table file is denied.", m_path, "", SQLITE_PERM);
    }
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::current_path(ec);
    // SQLite writes its journal beside the file, so a folder that refuses
    // writing makes the table as read-only as a file that does.
    m_readOnly = readOnly || !writable(file) || !writable(folder);

    try {
        // One thread uses a connection, so the engine's own locking of every
        // call, a good part of a million-row scan, is left out.
        const int flags
            = (m_readOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE) | SQLite::OPEN_NOMUTEX;
        std::error_code none;
        if (m_readOnly && !writable(folder) && walFile(file)
            && !fs::exists(m_path + "-wal", none)) {
            // Reading a write-ahead-log file needs its index file beside it,
            // which a folder we cannot write refuses. With no log beside it,
            // no program has it open: the file as it stands is the ledger.
            m_impl->db.emplace(immutableUri(m_path),
                SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX, kBusyTimeoutMs);
        } else {
            m_impl->db.emplace(m_path, flags, kBusyTimeoutMs);
        }
        if (!m_readOnly && sqlite3_db_readonly(m_impl->db->getHandle(), "main") == 1) {
            m_readOnly = true;
        }
        // A view lists columns too, but its rows cannot be written.
        SQLite::Statement kind(*m_impl->db,
            "SELECT type FROM sqlite_schema WHERE name = ? COLLATE NOCASE AND type = 'view'");
        kind.bind(1, m_table);
        if (kind.executeStep()) {
            raise("The table does not exist.", m_path, "Table: " + m_table + " is a view",
                SQLITE_ERROR);
        }
        SQLite::Statement info(
            *m_impl->db, "SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid");
        info.bind(1, m_table);
        std::vector<std::tuple<std::string, std::string, int>> rows;
        int keyColumns = 0;
        while (info.executeStep()) {
            rows.emplace_back(info.getColumn(0).getString(), info.getColumn(1).getString(),
                info.getColumn(2).getInt());
            keyColumns += std::get<2>(rows.back()) > 0 ? 1 : 0;
        }
        if (rows.empty()) {
            raise("The table does not exist.", m_path, "Table: " + m_table, SQLITE_ERROR);
        }
        for (auto& [name, type, pk] : rows) {
            const bool alias
                = pk > 0 && keyColumns == 1 && EqualsIgnoringAsciiCase(type, "INTEGER");
            m_columns.push_back(classify(name, type, alias));
        }
    } catch (const SQLite::Exception& e) {
        m_impl.reset();
        // A ledger kept as a Paradox table: say what it is.
        if ((e.getErrorCode() & 0xff) == SQLITE_NOTADB && IsParadoxTableFile(m_path)) {
            raise("The table file is a Paradox table, not an SQLite ledger.", m_path, "",
                SQLITE_NOTADB);
        }
        raise(e, m_path);
    }
}

TableStore::~TableStore() = default;

sqlite3* TableStore::Connection() const
{
    return m_impl->db->getHandle();
}

const ColumnInfo* TableStore::FindColumn(std::string_view name) const
{
    for (const auto& c : m_columns) {
        if (EqualsIgnoringAsciiCase(c.name, name)) {
            return &c;
        }
    }
    return nullptr;
}

void TableStore::Bind(std::vector<BoundColumn> columns)
{
    m_bound = std::move(columns);
    const std::string table = QuoteIdentifier(m_table);
    std::string list;
    std::string insertColumns;
    std::string insertValues;
    for (const auto& b : m_bound) {
        const std::string col = QuoteIdentifier(b.column);
        list += ", " + col;
        if (b.engineNumbered) {
            continue;
        }
        insertColumns += (insertColumns.empty() ? "" : ", ") + col;
        insertValues += insertValues.empty() ? "?" : ", ?";
    }
    // A plain integer key column gets the next number inside the insert
    // itself, so no other writer can take it in between.
    for (const auto& b : m_bound) {
        const ColumnInfo* info = FindColumn(b.column);
        if (b.kind == FieldKind::AutoInc && info && !info->rowIdAlias) {
            const std::string col = QuoteIdentifier(b.column);
            insertColumns += (insertColumns.empty() ? "" : ", ") + col;
            insertValues += std::string(insertValues.empty() ? "" : ", ") + "(SELECT coalesce(max("
                + col + "), 0) + 1 FROM " + table + ")";
        }
    }
    try {
        auto& db = *m_impl->db;
        const std::string ids
            = "SELECT rowid FROM " + table + " WHERE rowid > ? ORDER BY rowid LIMIT ?";
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db.getHandle(), ids.c_str(), -1, &raw, nullptr);
        m_impl->selectIds.reset(raw);
        if (rc != SQLITE_OK) {
            raise(describe(rc), m_path, sqlite3_errmsg(db.getHandle()), rc);
        }
        m_impl->selectRange.emplace(db,
            "SELECT rowid" + list + " FROM " + table
                + " WHERE rowid BETWEEN ? AND ? ORDER BY rowid");
        sqlite3_stmt* version = nullptr;
        if (sqlite3_prepare_v2(db.getHandle(), "PRAGMA data_version", -1, &version, nullptr)
            == SQLITE_OK) {
            m_impl->dataVersion.reset(version);
        }
        m_impl->selectOne.emplace(
            db, "SELECT rowid" + list + " FROM " + table + " WHERE rowid = ?");
        if (!m_readOnly) {
            m_impl->insert.emplace(db,
                insertColumns.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                      : "INSERT INTO " + table + " (" + insertColumns + ") VALUES ("
                        + insertValues + ")");
            m_impl->remove.emplace(db, "DELETE FROM " + table + " WHERE rowid = ?");
        }
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
}

StoredRow TableStore::readStored(SQLite::Statement& statement) const
{
    StoredRow row;
    row.reserve(m_bound.size());
    for (std::size_t i = 0; i < m_bound.size(); ++i) {
        row.push_back(storedValue(statement.getColumn(static_cast<int>(i + 1))));
    }
    return row;
}

std::vector<FieldValue> TableStore::readValues(
    SQLite::Statement& statement, const StoredRow& stored) const
{
    std::vector<FieldValue> values;
    values.reserve(m_bound.size());
    for (std::size_t i = 0; i < m_bound.size(); ++i) {
        values.push_back(readValue(stored[i], m_bound[i],
            [&] { return statement.getColumn(static_cast<int>(i + 1)).getString(); }));
    }
    return values;
}

void TableStore::FetchRange(std::int64_t from, std::int64_t to,
    const std::function<void(std::int64_t, std::vector<FieldValue>&&, StoredRow&&)>& row)
{
    try {
        auto& st = *m_impl->selectRange;
        const ResetOnExit done { st };
        st.tryReset();
        st.bind(1, static_cast<int64_t>(from));
        st.bind(2, static_cast<int64_t>(to));
        while (st.executeStep()) {
            StoredRow stored = readStored(st);
            std::vector<FieldValue> values = readValues(st, stored);
            row(st.getColumn(0).getInt64(), std::move(values), std::move(stored));
        }
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
}

void TableStore::ScanRows(const std::function<void(const std::vector<FieldValue>&)>& row)
{
    scanRows(row, nullptr);
}

void TableStore::ScanRows(const std::function<void(const std::vector<FieldValue>&)>& row,
    const std::string& column, const std::string& from, const std::string& to)
{
    const std::string range[3] = { column, from, to };
    scanRows(row, range);
}

void TableStore::scanRows(
    const std::function<void(const std::vector<FieldValue>&)>& row, const std::string* range)
{
    std::string list;
    for (const auto& b : m_bound) {
        list += (list.empty() ? "" : ", ") + QuoteIdentifier(b.column);
    }
    try {
        // A connection of its own that no other thread sees: its calls need
        // no locking, which on a million rows is much of the cost.
        SQLite::Database db(m_path, SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kBusyTimeoutMs);
        SQLite::Statement st(db,
            "SELECT " + (list.empty() ? std::string("rowid") : list) + " FROM "
                + QuoteIdentifier(m_table)
                + (range ? " WHERE typeof(" + QuoteIdentifier(range[0]) + ") = 'text' AND "
                            + QuoteIdentifier(range[0]) + " BETWEEN ?1 AND ?2"
                         : std::string())
                + " ORDER BY rowid");
        if (range) {
            st.bind(1, range[1]);
            st.bind(2, range[2]);
        }
        std::vector<FieldValue> values(m_bound.size());
        while (st.executeStep()) {
            for (std::size_t i = 0; i < m_bound.size(); ++i) {
                values[i] = readValue(st.getColumn(static_cast<int>(i)), m_bound[i]);
            }
            row(values);
        }
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
}

bool TableStore::FetchRow(std::int64_t rowId, std::vector<FieldValue>& values, StoredRow* stored)
{
    try {
        auto& st = *m_impl->selectOne;
        const ResetOnExit done { st };
        st.tryReset();
        st.bind(1, static_cast<int64_t>(rowId));
        if (!st.executeStep()) {
            return false;
        }
        StoredRow asStored = readStored(st);
        values = readValues(st, asStored);
        if (stored) {
            *stored = std::move(asStored);
        }
        return true;
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
}

// SQLite gives a new row the number after the largest, and under
// AUTOINCREMENT never one used before: once that is the largest integer,
// no entry can be added, though the disk has room.
bool TableStore::entryNumbersExhausted()
{
    auto& db = *m_impl->db;
    const std::string table = QuoteIdentifier(m_table);
    auto atLimit = [&](const std::string& sql, bool bindTable) {
        SQLite::Statement st(db, sql);
        if (bindTable) {
            st.bind(1, m_table);
        }
        return st.executeStep() && st.getColumn(0).getType() == SQLITE_INTEGER
            && st.getColumn(0).getInt64() == INT64_MAX;
    };
    if (atLimit("SELECT max(rowid) FROM " + table, false)) {
        return true;
    }
    for (const auto& b : m_bound) {
        const ColumnInfo* info = FindColumn(b.column);
        if (b.kind == FieldKind::AutoInc && info && !info->rowIdAlias
            && atLimit("SELECT max(" + QuoteIdentifier(b.column) + ") FROM " + table, false)) {
            return true;
        }
    }
    SQLite::Statement sequence(
        db, "SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_sequence'");
    return sequence.executeStep() && sequence.getColumn(0).getInt64() > 0
        && atLimit("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE", true);
}

void TableStore::requireAsRead(std::int64_t rowId, const StoredRow& asRead)
{
    auto& check = *m_impl->selectOne;
    const ResetOnExit done { check };
    check.tryReset();
    check.bind(1, static_cast<int64_t>(rowId));
    if (!check.executeStep()) {
        throw ERecordDeleted("Record/key deleted.\nFile: " + m_path);
    }
    if (readStored(check) != asRead) {
        raise("The entry was changed by another program.", m_path, "", 0);
    }
}

std::int64_t TableStore::InsertRow(const std::vector<FieldValue>& values)
{
    if (m_readOnly) {
        raise(describe(SQLITE_READONLY), m_path, "", SQLITE_READONLY);
    }
    const char* const noNumberLeft = "The ledger has no entry number left.";
    try {
        std::optional<SQLite::Transaction> tx;
        if (sqlite3_get_autocommit(m_impl->db->getHandle()) != 0) {
            tx.emplace(*m_impl->db, SQLite::TransactionBehavior::IMMEDIATE);
        }
        // A plain key column numbered here would pass the largest integer
        // into a floating number instead of failing. Within one transaction
        // of many rows, once is enough while the rows' numbers stay below
        // the largest: nothing else can take numbers meanwhile.
        if (!(!tx && m_numbersLeft) && entryNumbersExhausted()) {
            raise(noNumberLeft, m_path, "", SQLITE_FULL);
        }
        auto& st = *m_impl->insert;
        const ResetOnExit done { st };
        st.tryReset();
        st.clearBindings();
        int n = 1;
        for (std::size_t i = 0; i < m_bound.size(); ++i) {
            if (!m_bound[i].engineNumbered) {
                BindFieldValue(st, n++, values[i], m_bound[i].kind);
            }
        }
        st.exec();
        st.tryReset();
        if (OnWrite) {
            OnWrite(m_impl->db->getLastInsertRowid(), true);
        }
        if (tx) {
            tx->commit();
        } else {
            m_numbersLeft = m_impl->db->getLastInsertRowid() < INT64_MAX;
        }
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
    return m_impl->db->getLastInsertRowid();
}

void TableStore::WriteTransaction(const std::function<bool()>& work)
{
    if (m_readOnly) {
        raise(describe(SQLITE_READONLY), m_path, "", SQLITE_READONLY);
    }
    m_numbersLeft = false;
    try {
        SQLite::Transaction tx(*m_impl->db, SQLite::TransactionBehavior::IMMEDIATE);
        if (work()) {
            tx.commit();
        }
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
}

void TableStore::UpdateRow(std::int64_t rowId, const StoredRow& asRead,
    const std::vector<FieldValue>& values, const std::vector<bool>& changed)
{
    if (m_readOnly) {
        raise(describe(SQLITE_READONLY), m_path, "", SQLITE_READONLY);
    }
    // Only what the user changed is written: a column the field cannot show
    // as stored (text in an amount, a longer text) stays as another program
    // left it.
    std::string assignments;
    std::vector<std::size_t> written;
    for (std::size_t i = 0; i < m_bound.size(); ++i) {
        if (changed[i] && !m_bound[i].engineNumbered) {
            assignments
                += (assignments.empty() ? "" : ", ") + QuoteIdentifier(m_bound[i].column) + " = ?";
            written.push_back(i);
        }
    }
    if (written.empty()) {
        return;
    }
    try {
        auto& db = *m_impl->db;
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        // With the write lock held, the row must still be the one the user
        // saw; otherwise the save would put back what another program changed.
        requireAsRead(rowId, asRead);
        if (OnWrite) {
            OnWrite(rowId, false);
        }
        SQLite::Statement st(
            db, "UPDATE " + QuoteIdentifier(m_table) + " SET " + assignments + " WHERE rowid = ?");
        int n = 1;
        for (std::size_t i : written) {
            BindFieldValue(st, n++, values[i], m_bound[i].kind);
        }
        st.bind(n, static_cast<int64_t>(rowId));
        st.exec();
        if (OnWrite) {
            OnWrite(rowId, true);
        }
        tx.commit();
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
}

std::optional<std::int64_t> TableStore::DataVersion()
{
    sqlite3_stmt* st = m_impl->dataVersion.get();
    if (!st) {
        return std::nullopt;
    }
    // Asked between the user's keys: a file locked elsewhere answers "not
    // now" at once instead of holding the window for the busy wait.
    sqlite3* db = m_impl->db->getHandle();
    sqlite3_busy_timeout(db, 0);
    std::optional<std::int64_t> version;
    if (sqlite3_step(st) == SQLITE_ROW) {
        version = sqlite3_column_int64(st, 0);
    }
    sqlite3_reset(st);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return version;
}

void TableStore::DeleteRow(std::int64_t rowId, const StoredRow& asRead)
{
    if (m_readOnly) {
        raise(describe(SQLITE_READONLY), m_path, "", SQLITE_READONLY);
    }
    try {
        SQLite::Transaction tx(*m_impl->db, SQLite::TransactionBehavior::IMMEDIATE);
        // The rowid alone may since name another entry (deleted and the
        // number given again) or the entry as another program changed it.
        requireAsRead(rowId, asRead);
        if (OnWrite) {
            OnWrite(rowId, false);
        }
        auto& st = *m_impl->remove;
        const ResetOnExit done { st };
        st.tryReset();
        st.bind(1, static_cast<int64_t>(rowId));
        st.exec();
        tx.commit();
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
}

// --- row lists -------------------------------------------------------------------

namespace {

void bindRaw(sqlite3_stmt* st, int index, const FieldValue& value)
{
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        sqlite3_bind_int64(st, index, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        sqlite3_bind_double(st, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        sqlite3_bind_text(st, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(st, index);
    }
}

std::string_view textOf(const unsigned char* text, int bytes)
{
    return text
        ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes))
        : std::string_view();
}

// Whether a stored value is held just as its field reads it (an ISO day in a
// date, a number in an amount, an integer in an integer, text no longer than
// the field), so that comparing it as stored is comparing the field. Other
// values, which only other programs store, count as empty in a filter.
template <typename Text> bool heldAsStored(int type, FieldKind kind, int size, const Text& text)
{
    if (type == SQLITE_NULL) {
        return true;
    }
    switch (kind) {
    case FieldKind::Date:
        return type == SQLITE_TEXT && FromIsoDate(text()).has_value();
    case FieldKind::AutoInc:
    case FieldKind::Integer:
        return type == SQLITE_INTEGER;
    case FieldKind::Currency:
    case FieldKind::Float:
        return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    case FieldKind::String:
        return type == SQLITE_TEXT
            && (size <= 0 || Utf8Length(text()) <= static_cast<std::size_t>(size));
    case FieldKind::Unknown:
        break;
    }
    return false;
}

bool storedAsRead(sqlite3_stmt* st, int index, const FilterColumn& column)
{
    return heldAsStored(sqlite3_column_type(st, index), column.kind, column.size,
        [&] { return textOf(sqlite3_column_text(st, index), sqlite3_column_bytes(st, index)); });
}

// vandrel_field(value, kind, size): the value when its field holds it as
// stored, else empty.
void fieldFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    sqlite3_value* value = args[0];
    const auto kind = static_cast<FieldKind>(sqlite3_value_int(args[1]));
    const int size = sqlite3_value_int(args[2]);
    if (heldAsStored(sqlite3_value_type(value), kind, size,
            [&] { return textOf(sqlite3_value_text(value), sqlite3_value_bytes(value)); })) {
        sqlite3_result_value(context, value);
    } else {
        sqlite3_result_null(context);
    }
}

} // namespace

void BindFilterParameters(sqlite3_stmt* st, const FilterClause& filter)
{
    for (std::size_t i = 0; i < filter.params.size(); ++i) {
        bindRaw(st, 1 + static_cast<int>(i), filter.params[i]);
    }
}

void RegisterFilterFunctions(sqlite3* db)
{
    sqlite3_create_function(db, kFilterFieldFunction, 3,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, fieldFunction, nullptr,
        nullptr);
}

void TableStore::StatementDeleter::operator()(sqlite3_stmt* st) const
{
    sqlite3_finalize(st);
}

void TableStore::raiseEngineError() const
{
    RaiseEngineError(m_impl->db->getHandle(), m_path);
}

// Filtered lists are made once per filter change: the statement is prepared
// for the run with the clause's constants bound, never pasted into the text.
// The clause's parameters are numbered from 1; those of `head` and `tail`
// come after them.
sqlite3_stmt* TableStore::prepareFiltered(PreparedStatement& holder, const std::string& head,
    const FilterClause& filter, const std::string& where, const std::string& tail)
{
    sqlite3* db = m_impl->db->getHandle();
    if (!m_filterFunctions) {
        RegisterFilterFunctions(db);
        m_filterFunctions = true;
    }
    sqlite3_stmt* raw = nullptr;
    const std::string sql = head + " AND (" + where + ")" + tail;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    holder.reset(raw);
    if (rc != SQLITE_OK) {
        raiseEngineError();
    }
    BindFilterParameters(raw, filter);
    return raw;
}

bool TableStore::LoadRowIds(std::vector<std::int64_t>& ids, const FilterClause* filter,
    std::int64_t after, std::int64_t limit)
{
    if (!filter) {
        // Straight through the C interface: a million steps are the whole
        // cost of a list, and the wrapper's per-column objects add up.
        sqlite3_stmt* st = m_impl->selectIds.get();
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, after);
        sqlite3_bind_int64(st, 2, limit);
        return scanRowIds(st, ids, nullptr, nullptr, limit);
    }
    const int afterAt = static_cast<int>(filter->params.size()) + 1;
    const std::string from
        = " FROM " + QuoteIdentifier(m_table) + " WHERE rowid > ?" + std::to_string(afterAt);
    const std::string tail = " ORDER BY rowid LIMIT ?" + std::to_string(afterAt + 1);
    std::string head = "SELECT rowid";
    for (const FilterColumn& c : filter->columns) {
        head += ", " + QuoteIdentifier(c.column);
    }
    PreparedStatement plain;
    sqlite3_stmt* st = prepareFiltered(plain, head + from, *filter, filter->where, tail);
    sqlite3_bind_int64(st, afterAt, after);
    sqlite3_bind_int64(st, afterAt + 1, limit);
    const std::size_t first = ids.size();
    std::vector<std::size_t> doubtful;
    const bool end = scanRowIds(st, ids, filter, &doubtful, limit);
    if (doubtful.empty()) {
        return end;
    }
    // Rows whose stored values their fields read otherwise (none in a file
    // only this program wrote) are decided by the exact clause: one row at a
    // time when they are few, else in one scan of its own.
    if (doubtful.size() > kDoubtfulRowsChecked) {
        ids.resize(first);
        PreparedStatement exact;
        st = prepareFiltered(exact, "SELECT rowid" + from, *filter, filter->exactWhere, tail);
        sqlite3_bind_int64(st, afterAt, after);
        sqlite3_bind_int64(st, afterAt + 1, limit);
        return scanRowIds(st, ids, nullptr, nullptr, limit);
    }
    PreparedStatement exact;
    st = prepareFiltered(exact,
        "SELECT 1 FROM " + QuoteIdentifier(m_table) + " WHERE rowid = ?" + std::to_string(afterAt),
        *filter, filter->exactWhere, "");
    std::vector<bool> drop(ids.size() - first, false);
    for (const std::size_t at : doubtful) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, afterAt, ids[at]);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            ids.resize(first);
            raiseEngineError();
        }
        drop[at - first] = rc == SQLITE_DONE;
    }
    std::size_t kept = first;
    for (std::size_t i = first; i < ids.size(); ++i) {
        if (!drop[i - first]) {
            ids[kept++] = ids[i];
        }
    }
    ids.resize(kept);
    return end;
}

// Steps a rowid statement to its end, appending the rowids; with a filter,
// notes the rows whose stored values the plain clause cannot decide.
bool TableStore::scanRowIds(sqlite3_stmt* st, std::vector<std::int64_t>& ids,
    const FilterClause* filter, std::vector<std::size_t>* doubtful, std::int64_t limit)
{
    const std::size_t first = ids.size();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ids.push_back(sqlite3_column_int64(st, 0));
        if (!filter) {
            continue;
        }
        for (std::size_t c = 0; c < filter->columns.size(); ++c) {
            if (!storedAsRead(st, static_cast<int>(c) + 1, filter->columns[c])) {
                doubtful->push_back(ids.size() - 1);
                break;
            }
        }
    }
    const std::int64_t read = static_cast<std::int64_t>(ids.size() - first);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        ids.resize(first);
        raiseEngineError();
    }
    return limit < 0 || read < limit;
}

std::int64_t TableStore::CountRows()
{
    try {
        return m_impl->db->execAndGet("SELECT count(*) FROM " + QuoteIdentifier(m_table))
            .getInt64();
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
}

std::optional<std::pair<std::int64_t, std::int64_t>> TableStore::RowIdSpan()
{
    // Apart: min() and max() together make the engine scan the table.
    const std::string table = QuoteIdentifier(m_table);
    try {
        SQLite::Statement first(
            *m_impl->db, "SELECT rowid FROM " + table + " ORDER BY rowid LIMIT 1");
        if (!first.executeStep()) {
            return std::nullopt;
        }
        SQLite::Statement last(
            *m_impl->db, "SELECT rowid FROM " + table + " ORDER BY rowid DESC LIMIT 1");
        if (!last.executeStep()) {
            return std::nullopt;
        }
        return std::pair { first.getColumn(0).getInt64(), last.getColumn(0).getInt64() };
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
}

void TableStore::LoadLastRowIds(std::vector<std::int64_t>& ids, std::int64_t limit)
{
    std::vector<std::int64_t> read;
    try {
        SQLite::Statement last(*m_impl->db,
            "SELECT rowid FROM " + QuoteIdentifier(m_table) + " ORDER BY rowid DESC LIMIT ?");
        last.bind(1, static_cast<std::int64_t>(limit));
        while (last.executeStep()) {
            read.push_back(last.getColumn(0).getInt64());
        }
    } catch (const SQLite::Exception& e) {
        raise(e, m_path);
    }
    ids.assign(read.rbegin(), read.rend());
}

bool TableStore::RowPasses(std::int64_t rowId, const FilterClause& filter)
{
    PreparedStatement holder;
    const int ours = static_cast<int>(filter.params.size()) + 1;
    sqlite3_stmt* st = prepareFiltered(holder,
        "SELECT 1 FROM " + QuoteIdentifier(m_table) + " WHERE rowid = ?" + std::to_string(ours),
        filter, filter.exactWhere, "");
    sqlite3_bind_int64(st, ours, rowId);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        raiseEngineError();
    }
    return rc == SQLITE_ROW;
}

void TableStore::CheckFilter(const FilterClause& filter)
{
    const std::string head = "SELECT rowid FROM " + QuoteIdentifier(m_table) + " WHERE 1";
    PreparedStatement plain;
    prepareFiltered(plain, head, filter, filter.where, "");
    PreparedStatement exact;
    prepareFiltered(exact, head, filter, filter.exactWhere, "");
}

} // namespace vandrel
