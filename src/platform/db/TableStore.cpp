#include "platform/db/TableStore.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/EngineError.h"
#include "platform/db/ParadoxTable.h"
#include "platform/db/SharedFileLock.h"
#include "platform/db/SqlConnection.h"
#include "platform/db/SqlRowWriter.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/SqlValue.h"
#include "platform/locale/DateTime.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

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
ColumnInfo classify(std::string name, const std::string& declared, bool integerPrimaryKey)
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

bool writable(const std::filesystem::path& p)
{
    return ::access(p.c_str(), W_OK) == 0;
}

} // namespace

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

struct TableStore::Impl {
    // The file opened, told apart from one renamed over its name later.
    dev_t device = 0;
    ino_t inode = 0;
    // Held while a file that cannot be locked by the engine is read as it stands.
    std::unique_ptr<SharedFileLock> readLock;
    // Declared first, so that the statements below are finalized before it goes.
    std::shared_ptr<SqlConnection> db;
    SqlStatement selectIds;
    SqlStatement selectRange;
    SqlStatement selectOne;
    SqlStatement dataVersion;
    SqlStatement insert;
    SqlStatement insertReturning;
    // A filter's listing in steps runs its statement hundreds of times:
    // prepared once for the filter, its constants bound once.
    std::optional<FilterClause> listedFilter;
    SqlStatement listing;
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
        RaiseEngineError("The table file does not exist.", m_path, "", SQLITE_CANTOPEN);
    }
    if (!fs::is_regular_file(status)) {
        RaiseEngineError(
            "The table file cannot be opened.", m_path, "It is not a file.", SQLITE_CANTOPEN);
    }
    if (::access(file.c_str(), R_OK) != 0) {
        RaiseEngineError("Access to the table file is denied.", m_path, "", SQLITE_PERM);
    }
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::current_path(ec);
    // SQLite writes its journal beside the file, so a folder that refuses
    // writing makes the table as read-only as a file that does.
    m_readOnly = readOnly || !writable(file) || !writable(folder);

    try {
        // One thread uses a connection, so the engine's own locking of every
        // call, a good part of a million-row scan, is left out.
        const int flags
            = (m_readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
        struct stat opened { };
        if (::stat(m_path.c_str(), &opened) == 0) {
            m_impl->device = opened.st_dev;
            m_impl->inode = opened.st_ino;
        }
        if (m_readOnly) {
            m_impl->db = OpenForReading(m_path, m_impl->readLock);
        } else {
            m_impl->db = SqlConnection::Open(m_path, flags);
        }
        SqlConnection& db = *m_impl->db;
        if (!m_readOnly && sqlite3_db_readonly(db.Handle(), "main") == 1) {
            m_readOnly = true;
        }
        // A view lists columns too, but its rows cannot be written.
        SqlStatement kind = db.Prepare(
            "SELECT type FROM sqlite_schema WHERE name = ? COLLATE NOCASE AND type = 'view'");
        kind.Bind(1, std::string_view(m_table));
        if (kind.Step()) {
            RaiseEngineError("The table does not exist.", m_path,
                "Table: " + m_table + " is a view", SQLITE_ERROR);
        }
        SqlStatement info
            = db.Prepare("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid");
        info.Bind(1, std::string_view(m_table));
        std::vector<std::tuple<std::string, std::string, std::int64_t>> rows;
        int keyColumns = 0;
        while (info.Step()) {
            rows.emplace_back(info.Text(0), info.Text(1), info.Int64(2));
            keyColumns += std::get<2>(rows.back()) > 0 ? 1 : 0;
        }
        if (rows.empty()) {
            RaiseEngineError(
                "The table does not exist.", m_path, "Table: " + m_table, SQLITE_ERROR);
        }
        for (auto& [name, type, pk] : rows) {
            const bool alias
                = pk > 0 && keyColumns == 1 && EqualsIgnoringAsciiCase(type, "INTEGER");
            m_columns.push_back(classify(name, type, alias));
        }
    } catch (const EDatabaseError& e) {
        // A ledger kept as a Paradox table: say what it is.
        if ((e.EngineCode() & 0xff) == SQLITE_NOTADB && IsParadoxTableFile(m_path)) {
            m_impl.reset();
            RaiseEngineError("The table file is a Paradox table, not an SQLite ledger.", m_path, "",
                SQLITE_NOTADB);
        }
        throw;
    }
}

TableStore::~TableStore() = default;

bool TableStore::Replaced() const
{
    struct stat now { };
    return ::stat(m_path.c_str(), &now) != 0 || now.st_dev != m_impl->device
        || now.st_ino != m_impl->inode;
}

sqlite3* TableStore::Connection() const
{
    return m_impl->db->Handle();
}

SqlCounts TableStore::Counts() const
{
    return m_impl->db->Counts();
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
    SqlConnection& db = *m_impl->db;
    m_impl->selectIds = db.Prepare(
        "SELECT rowid FROM " + table + " WHERE rowid > ?1 AND rowid <= ?3 ORDER BY rowid LIMIT ?2");
    m_impl->selectRange = db.Prepare(
        "SELECT rowid" + list + " FROM " + table + " WHERE rowid BETWEEN ? AND ? ORDER BY rowid");
    try {
        m_impl->dataVersion = db.Prepare("PRAGMA data_version");
    } catch (const EDatabaseError&) {
        // Without it, another program's changes are seen at the next opening.
    }
    m_impl->selectOne = db.Prepare("SELECT rowid" + list + " FROM " + table + " WHERE rowid = ?");
    m_writer = nullptr;
    m_boundAt.clear();
    if (!m_readOnly) {
        m_writer = &db.Writer(m_table);
        for (const auto& b : m_bound) {
            const auto at = m_writer->IndexOf(b.column);
            if (!at) {
                RaiseEngineError(
                    "The table does not exist.", m_path, "Column: " + b.column, SQLITE_ERROR);
            }
            m_boundAt.push_back(*at);
        }
        const std::string insert = insertColumns.empty()
            ? "INSERT INTO " + table + " DEFAULT VALUES"
            : "INSERT INTO " + table + " (" + insertColumns + ") VALUES (" + insertValues + ")";
        // For a history the new row comes back from the insert itself. The
        // engine keeps a RETURNING's rows in a table of their own, made anew
        // at every run: without a listener, a bulk import of a million rows
        // would spend more on that than on the inserts.
        m_impl->insert = db.Prepare(insert);
        m_impl->insertReturning
            = db.Prepare(insert + " RETURNING rowid, " + m_writer->ColumnList());
    }
}

StoredRow TableStore::readStored(SqlStatement& statement) const
{
    StoredRow row(m_bound.size());
    for (std::size_t i = 0; i < m_bound.size(); ++i) {
        statement.ReadStored(static_cast<int>(i + 1), row[i]);
    }
    return row;
}

std::vector<FieldValue> TableStore::readValues(
    SqlStatement& statement, const StoredRow& stored) const
{
    std::vector<FieldValue> values;
    values.reserve(m_bound.size());
    for (std::size_t i = 0; i < m_bound.size(); ++i) {
        values.push_back(readValue(
            stored[i], m_bound[i], [&] { return statement.Text(static_cast<int>(i + 1)); }));
    }
    return values;
}

void TableStore::FetchRange(std::int64_t from, std::int64_t to,
    const std::function<void(std::int64_t, std::vector<FieldValue>&&, StoredRow&&)>& row)
{
    SqlStatement& st = m_impl->selectRange;
    const SqlStatement::Run run(st);
    st.Bind(1, from);
    st.Bind(2, to);
    while (st.Step()) {
        StoredRow stored = readStored(st);
        std::vector<FieldValue> values = readValues(st, stored);
        row(st.Int64(0), std::move(values), std::move(stored));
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
    // A connection of its own that no other thread sees: its calls need
    // no locking, which on a million rows is much of the cost.
    std::unique_ptr<SharedFileLock> lock;
    const auto db = OpenForReading(m_path, lock);
    SqlStatement st = db->Prepare("SELECT " + (list.empty() ? std::string("rowid") : list)
        + " FROM " + QuoteIdentifier(m_table)
        + (range ? " WHERE typeof(" + QuoteIdentifier(range[0]) + ") = 'text' AND "
                    + QuoteIdentifier(range[0]) + " BETWEEN ?1 AND ?2"
                 : std::string())
        + " ORDER BY rowid");
    if (range) {
        st.Bind(1, std::string_view(range[1]));
        st.Bind(2, std::string_view(range[2]));
    }
    std::vector<FieldValue> values(m_bound.size());
    StoredValue stored;
    while (st.Step()) {
        for (std::size_t i = 0; i < m_bound.size(); ++i) {
            const int c = static_cast<int>(i);
            st.ReadStored(c, stored);
            values[i] = readValue(stored, m_bound[i], [&] { return st.Text(c); });
        }
        row(values);
    }
}

bool TableStore::FetchRow(std::int64_t rowId, std::vector<FieldValue>& values, StoredRow* stored)
{
    SqlStatement& st = m_impl->selectOne;
    const SqlStatement::Run run(st);
    st.Bind(1, rowId);
    if (!st.Step()) {
        return false;
    }
    StoredRow asStored = readStored(st);
    values = readValues(st, asStored);
    if (stored) {
        *stored = std::move(asStored);
    }
    return true;
}

// SQLite gives a new row the number after the largest, and under
// AUTOINCREMENT never one used before: once that is the largest integer,
// no entry can be added, though the disk has room.
bool TableStore::entryNumbersExhausted()
{
    SqlConnection& db = *m_impl->db;
    const std::string table = QuoteIdentifier(m_table);
    auto atLimit = [&](const std::string& sql, bool bindTable) {
        SqlStatement& st = db.Cached(sql);
        const SqlStatement::Run run(st);
        if (bindTable) {
            st.Bind(1, std::string_view(m_table));
        }
        return st.Step() && st.Type(0) == SQLITE_INTEGER && st.Int64(0) == INT64_MAX;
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
    SqlStatement& sequence
        = db.Cached("SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_sequence'");
    const SqlStatement::Run run(sequence);
    return sequence.Step() && sequence.Int64(0) > 0
        && atLimit("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE", true);
}

void TableStore::requireAsRead(std::int64_t rowId, const StoredRow& asRead)
{
    // The whole row, read once: the guard here, and the history's "before".
    const std::optional<StoredRow>& row = m_writer->Guard(rowId);
    if (!row) {
        throw ERecordDeleted("Record/key deleted.\nFile: " + m_path);
    }
    for (std::size_t i = 0; i < m_boundAt.size(); ++i) {
        if (i >= asRead.size() || (*row)[m_boundAt[i]] != asRead[i]) {
            m_writer->ChangedElsewhere();
        }
    }
}

void TableStore::requireWritable() const
{
    if (m_readOnly || !m_writer) {
        RaiseEngineError(DescribeEngineCode(SQLITE_READONLY), m_path, "", SQLITE_READONLY);
    }
}

std::int64_t TableStore::InsertRow(
    const std::vector<FieldValue>& values, std::vector<FieldValue>* stored)
{
    requireWritable();
    const char* const noNumberLeft = "The ledger has no entry number left.";
    const bool joined = sqlite3_get_autocommit(m_impl->db->Handle()) == 0;
    SqlRowWriter::Write write(*m_writer);
    // A plain key column numbered here would pass the largest integer
    // into a floating number instead of failing. Within one transaction
    // of many rows, once is enough while the rows' numbers stay below
    // the largest: nothing else can take numbers meanwhile.
    if (!(joined && m_numbersLeft) && entryNumbersExhausted()) {
        RaiseEngineError(noNumberLeft, m_path, "", SQLITE_FULL);
    }
    const bool told = static_cast<bool>(OnWrite);
    SqlStatement& st = told ? m_impl->insertReturning : m_impl->insert;
    std::int64_t rowId = 0;
    {
        const SqlStatement::Run run(st);
        int n = 1;
        for (std::size_t i = 0; i < m_bound.size(); ++i) {
            if (!m_bound[i].engineNumbered) {
                st.Bind(n++, values[i], m_bound[i].kind);
            }
        }
        if (told) {
            if (!st.Step()) {
                RaiseEngineError(DescribeEngineCode(SQLITE_ERROR), m_path, "", SQLITE_ERROR);
            }
            rowId = st.Int64(0);
            StoredRow row(m_writer->Columns().size());
            for (std::size_t i = 0; i < row.size(); ++i) {
                st.ReadStored(static_cast<int>(i) + 1, row[i]);
            }
            st.Exec();
            m_writer->Wrote(rowId, std::move(row));
        } else {
            st.Exec();
            // A trigger's own inserts leave this number as it was once it ends.
            rowId = sqlite3_last_insert_rowid(m_impl->db->Handle());
            m_writer->Forget(rowId);
        }
    }
    // Read while the write still holds the file: once it ends, another
    // program may take the file before the caller could learn a number
    // the insert gave a plain key column.
    if (stored && !FetchRow(rowId, *stored)) {
        RaiseEngineError(DescribeEngineCode(SQLITE_ERROR), m_path, "", SQLITE_ERROR);
    }
    if (OnWrite) {
        OnWrite(rowId, true);
    }
    if (joined) {
        m_numbersLeft = rowId < INT64_MAX;
    }
    write.Commit();
    return rowId;
}

bool TableStore::WriteHasTriggers() const
{
    return m_writer && m_writer->Triggers();
}

void TableStore::WriteTransaction(const std::function<bool()>& work)
{
    requireWritable();
    m_numbersLeft = false;
    SqlRowWriter::Write write(*m_writer);
    if (work()) {
        write.Commit();
    }
}

void TableStore::UpdateRow(std::int64_t rowId, const StoredRow& asRead,
    const std::vector<FieldValue>& values, const std::vector<bool>& changed)
{
    requireWritable();
    // Only what the user changed is written: a column the field cannot show
    // as stored (text in an amount, a longer text) stays as another program
    // left it.
    std::vector<std::size_t> columns;
    StoredRow written;
    for (std::size_t i = 0; i < m_bound.size(); ++i) {
        if (changed[i] && !m_bound[i].engineNumbered) {
            columns.push_back(m_boundAt[i]);
            written.push_back(StoredOf(values[i], m_bound[i].kind));
        }
    }
    if (columns.empty()) {
        return;
    }
    SqlRowWriter::Write write(*m_writer);
    // With the write lock held, the row must still be the one the user
    // saw; otherwise the save would put back what another program changed.
    requireAsRead(rowId, asRead);
    if (OnWrite) {
        OnWrite(rowId, false);
    }
    m_writer->Update(rowId, columns, written);
    if (OnWrite) {
        OnWrite(rowId, true);
    }
    write.Commit();
}

std::optional<std::int64_t> TableStore::DataVersion()
{
    SqlStatement& st = m_impl->dataVersion;
    if (!st.Prepared()) {
        return std::nullopt;
    }
    // Asked between the user's keys: a file locked elsewhere answers "not
    // now" at once instead of holding the window for the busy wait.
    sqlite3* db = m_impl->db->Handle();
    sqlite3_busy_timeout(db, 0);
    std::optional<std::int64_t> version;
    if (sqlite3_step(st.Handle()) == SQLITE_ROW) {
        version = st.Int64(0);
    }
    st.Reset();
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return version;
}

namespace {

// The connection's own handle of its file: reading through it opens no
// second descriptor, whose closing would drop the connection's locks.
sqlite3_file* mainFile(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods) {
        return nullptr;
    }
    return file;
}

} // namespace

std::optional<std::uint32_t> TableStore::ChangeCounter()
{
    sqlite3_file* file = mainFile(m_impl->db->Handle());
    unsigned char header[28] = {};
    if (!file
        || file->pMethods->xRead(file, header, static_cast<int>(sizeof header), 0) != SQLITE_OK) {
        return std::nullopt;
    }
    // Bytes 18 and 19: 2 for a write-ahead log.
    if (header[18] == 2 || header[19] == 2) {
        return std::nullopt;
    }
    return (std::uint32_t { header[24] } << 24) | (std::uint32_t { header[25] } << 16)
        | (std::uint32_t { header[26] } << 8) | std::uint32_t { header[27] };
}

void TableStore::DeleteRow(std::int64_t rowId, const StoredRow& asRead)
{
    requireWritable();
    SqlRowWriter::Write write(*m_writer);
    // The rowid alone may since name another entry (deleted and the
    // number given again) or the entry as another program changed it.
    requireAsRead(rowId, asRead);
    if (OnWrite) {
        OnWrite(rowId, false);
    }
    m_writer->Delete(rowId);
    write.Commit();
}

// --- row lists -------------------------------------------------------------------

namespace {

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

void RegisterFilterFunctions(sqlite3* db)
{
    sqlite3_create_function(db, kFilterFieldFunction, 3,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, fieldFunction, nullptr,
        nullptr);
}

// Filtered lists are made once per filter change: the statement is prepared
// for the run with the clause's constants bound, never pasted into the text.
// The clause's parameters are numbered from 1; those of `head` and `tail`
// come after them.
SqlStatement TableStore::prepareFiltered(const std::string& head, const FilterClause& filter,
    const std::string& where, const std::string& tail)
{
    if (!m_filterFunctions) {
        RegisterFilterFunctions(m_impl->db->Handle());
        m_filterFunctions = true;
    }
    SqlStatement st = m_impl->db->Prepare(head + " AND (" + where + ")" + tail);
    BindFilterParameters(st, filter);
    return st;
}

bool TableStore::LoadRowIds(std::vector<std::int64_t>& ids, const FilterClause* filter,
    std::int64_t after, std::int64_t limit, std::int64_t* lastRead)
{
    return loadRowIds(ids, filter, after, INT64_MAX, limit, lastRead);
}

void TableStore::LoadRowIdsWithin(std::vector<std::int64_t>& ids, const FilterClause* filter,
    std::int64_t after, std::int64_t through)
{
    if (through > after) {
        loadRowIds(ids, filter, after, through, -1, nullptr);
    }
}

std::optional<std::int64_t> TableStore::NextRowId(std::int64_t after)
{
    if (after == INT64_MAX) {
        return std::nullopt;
    }
    SqlStatement& st = m_impl->db->Cached("SELECT rowid FROM " + QuoteIdentifier(m_table)
        + " WHERE rowid > ? ORDER BY rowid LIMIT 1");
    const SqlStatement::Run run(st);
    st.Bind(1, after);
    if (!st.Step()) {
        return std::nullopt;
    }
    return st.Int64(0);
}

// The rowid range bounds what the engine reads, the limit what it hands
// out: a filter that passes few rows reads the whole range either way.
bool TableStore::loadRowIds(std::vector<std::int64_t>& ids, const FilterClause* filter,
    std::int64_t after, std::int64_t through, std::int64_t limit, std::int64_t* lastRead)
{
    if (!filter) {
        SqlStatement& st = m_impl->selectIds;
        st.Reset();
        st.Bind(1, after);
        st.Bind(2, limit);
        st.Bind(3, through);
        const std::size_t first = ids.size();
        const bool end = scanRowIds(st, ids, nullptr, nullptr, limit);
        if (lastRead && ids.size() > first) {
            *lastRead = ids.back();
        }
        return end;
    }
    const int afterAt = static_cast<int>(filter->params.size()) + 1;
    const std::string from = " FROM " + QuoteIdentifier(m_table) + " WHERE rowid > ?"
        + std::to_string(afterAt) + " AND rowid <= ?" + std::to_string(afterAt + 2);
    const std::string tail = " ORDER BY rowid LIMIT ?" + std::to_string(afterAt + 1);
    std::string head = "SELECT rowid";
    for (const FilterColumn& c : filter->columns) {
        head += ", " + QuoteIdentifier(c.column);
    }
    if (m_impl->listedFilter != *filter) {
        m_impl->listing = {};
        m_impl->listedFilter.reset();
        m_impl->listing = prepareFiltered(head + from, *filter, filter->where, tail);
        m_impl->listedFilter = *filter;
    }
    SqlStatement& plain = m_impl->listing;
    plain.Reset();
    plain.Bind(afterAt, after);
    plain.Bind(afterAt + 1, limit);
    plain.Bind(afterAt + 2, through);
    const std::size_t first = ids.size();
    std::vector<std::size_t> doubtful;
    const bool end = scanRowIds(plain, ids, filter, &doubtful, limit);
    // What the plain clause read ends at its last row, even when the exact
    // clause drops that row below: a caller going on from it reads no row twice.
    if (lastRead && ids.size() > first) {
        *lastRead = ids.back();
    }
    if (doubtful.empty()) {
        return end;
    }
    // Rows whose stored values their fields read otherwise (none in a file
    // only this program wrote) are decided by the exact clause: one row at a
    // time when they are few, else in one scan of its own.
    if (doubtful.size() > kDoubtfulRowsChecked) {
        ids.resize(first);
        SqlStatement exact
            = prepareFiltered("SELECT rowid" + from, *filter, filter->exactWhere, tail);
        exact.Bind(afterAt, after);
        exact.Bind(afterAt + 1, limit);
        exact.Bind(afterAt + 2, through);
        return scanRowIds(exact, ids, nullptr, nullptr, limit);
    }
    SqlStatement exact = prepareFiltered(
        "SELECT 1 FROM " + QuoteIdentifier(m_table) + " WHERE rowid = ?" + std::to_string(afterAt),
        *filter, filter->exactWhere, "");
    std::vector<bool> drop(ids.size() - first, false);
    try {
        for (const std::size_t at : doubtful) {
            exact.Reset();
            exact.Bind(afterAt, ids[at]);
            drop[at - first] = !exact.Step();
        }
    } catch (const EDatabaseError&) {
        ids.resize(first);
        throw;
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
bool TableStore::scanRowIds(SqlStatement& st, std::vector<std::int64_t>& ids,
    const FilterClause* filter, std::vector<std::size_t>* doubtful, std::int64_t limit)
{
    const std::size_t first = ids.size();
    try {
        if (!filter) {
            st.AppendFirstColumn(ids);
        }
        while (filter && st.Step()) {
            ids.push_back(st.Int64(0));
            for (std::size_t c = 0; c < filter->columns.size(); ++c) {
                if (!storedAsRead(st.Handle(), static_cast<int>(c) + 1, filter->columns[c])) {
                    doubtful->push_back(ids.size() - 1);
                    break;
                }
            }
        }
    } catch (const EDatabaseError&) {
        st.Reset();
        ids.resize(first);
        throw;
    }
    const std::int64_t read = static_cast<std::int64_t>(ids.size() - first);
    st.Reset();
    return limit < 0 || read < limit;
}

std::int64_t TableStore::CountRows()
{
    SqlStatement& st = m_impl->db->Cached("SELECT count(*) FROM " + QuoteIdentifier(m_table));
    const SqlStatement::Run run(st);
    return st.Step() ? st.Int64(0) : 0;
}

std::optional<std::pair<std::int64_t, std::int64_t>> TableStore::RowIdSpan()
{
    // Apart: min() and max() together make the engine scan the table.
    const std::string table = QuoteIdentifier(m_table);
    auto end = [&](const char* direction) -> std::optional<std::int64_t> {
        SqlStatement& st = m_impl->db->Cached(
            "SELECT rowid FROM " + table + " ORDER BY rowid " + direction + " LIMIT 1");
        const SqlStatement::Run run(st);
        if (!st.Step()) {
            return std::nullopt;
        }
        return st.Int64(0);
    };
    const auto first = end("ASC");
    const auto last = first ? end("DESC") : std::nullopt;
    if (!first || !last) {
        return std::nullopt;
    }
    return std::pair { *first, *last };
}

void TableStore::LoadLastRowIds(std::vector<std::int64_t>& ids, std::int64_t limit)
{
    std::vector<std::int64_t> read;
    SqlStatement& last = m_impl->db->Cached(
        "SELECT rowid FROM " + QuoteIdentifier(m_table) + " ORDER BY rowid DESC LIMIT ?");
    {
        const SqlStatement::Run run(last);
        last.Bind(1, limit);
        while (last.Step()) {
            read.push_back(last.Int64(0));
        }
    }
    ids.assign(read.rbegin(), read.rend());
}

bool TableStore::RowPasses(std::int64_t rowId, const FilterClause& filter)
{
    const int ours = static_cast<int>(filter.params.size()) + 1;
    SqlStatement st = prepareFiltered(
        "SELECT 1 FROM " + QuoteIdentifier(m_table) + " WHERE rowid = ?" + std::to_string(ours),
        filter, filter.exactWhere, "");
    st.Bind(ours, rowId);
    return st.Step();
}

void TableStore::CheckFilter(const FilterClause& filter)
{
    const std::string head = "SELECT rowid FROM " + QuoteIdentifier(m_table) + " WHERE 1";
    prepareFiltered(head, filter, filter.where, "");
    prepareFiltered(head, filter, filter.exactWhere, "");
}

} // namespace vandrel
