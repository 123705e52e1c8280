/*
 * Wraps SQLite's prepared-statement calls, turning values into storage classes on the way in and
 * back on the way out. Field values pass through StoredOf into a StoredValue, and bindStored picks
 * the SQLite call for its class; ReadStored is the way back. Step and AppendFirstColumn add to the
 * counters m_counts points to, and a result that is neither a row nor the end goes to Fail, which
 * throws. Values are bound after a reset and before the first step, and columns are read while the
 * statement stands on a row.
 */
#include "platform/db/SqlStatement.h"

#include <utility>

#include <sqlite3.h>

#include "platform/db/EngineError.h"
#include "platform/db/SqlConnection.h"
#include "platform/db/SqlValue.h"
#include "platform/locale/DateTime.h"

namespace vandrel {

namespace {

// For text and blobs SQLite makes its own copy of the bytes (SQLITE_TRANSIENT), so `value` may be
// a temporary, as it is in BindFilterParameters.
void bindStored(sqlite3_stmt* st, int index, const StoredValue& value)
{
    switch (value.type) {
    case StoredValue::Type::Null:
        sqlite3_bind_null(st, index);
        break;
    case StoredValue::Type::Integer:
        sqlite3_bind_int64(st, index, value.integer);
        break;
    case StoredValue::Type::Float:
        sqlite3_bind_double(st, index, value.real);
        break;
    case StoredValue::Type::Text:
        sqlite3_bind_text64(
            st, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    case StoredValue::Type::Blob:
        sqlite3_bind_blob64(st, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
        break;
    }
}

} // namespace

void BindFilterParameters(sqlite3_stmt* st, const FilterClause& filter)
{
    for (std::size_t i = 0; i < filter.params.size(); ++i) {
        // Parameters count from 1, so params[0] goes to ?1. With FieldKind::Unknown a double stays
        // a number; only FieldKind::Date would turn it into ISO text.
        bindStored(st, 1 + static_cast<int>(i), StoredOf(filter.params[i], FieldKind::Unknown));
    }
}

void BindFilterParameters(SqlStatement& st, const FilterClause& filter)
{
    BindFilterParameters(st.Handle(), filter);
}

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql, std::string path)
    : m_path(std::move(path))
    , m_counts(SqlConnection::countsOf(db))
{
    // The length is passed because a string_view need not end in a zero byte. With no tail pointer
    // asked for, only the first statement in `sql` is prepared.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_st, nullptr);
    // Counted before the check, so a refused statement counts too.
    ++m_counts->prepared;
    // The destructor does not run when a constructor throws, so the handle is let go here.
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_st);
        m_st = nullptr;
        RaiseEngineError(db, m_path);
    }
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_st);
}

// Leaves `other` without a statement, so its destructor finalizes nothing.
SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : m_st(std::exchange(other.m_st, nullptr))
    , m_path(std::move(other.m_path))
    , m_counts(other.m_counts)
{
}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept
{
    // Without this test a self-move would finalize the statement and go on holding the dead
    // handle.
    if (this != &other) {
        sqlite3_finalize(m_st);
        m_st = std::exchange(other.m_st, nullptr);
        m_path = std::move(other.m_path);
        m_counts = other.m_counts;
    }
    return *this;
}

// A statement left mid-step holds a read lock, and one that failed hands its
// error to the next reset: every run ends with a reset that throws nothing.
SqlStatement::Run::Run(SqlStatement& statement)
    : m_statement(statement)
{
    // SQLite refuses to bind to a statement in mid-run, and a reset alone keeps the old values: a
    // parameter left unbound would take the last run's value instead of NULL.
    statement.Reset();
    statement.ClearBindings();
}

SqlStatement::Run::~Run()
{
    m_statement.Reset();
}

void SqlStatement::Fail() const
{
    sqlite3* db = sqlite3_db_handle(m_st);
    // Code and text are taken before the reset, and the text is copied, because later calls on the
    // connection can overwrite both.
    const int code = sqlite3_extended_errcode(db);
    const std::string text = sqlite3_errmsg(db);
    // A failed statement holds no lock past its failure.
    sqlite3_reset(m_st);
    RaiseEngineError(DescribeEngineCode(code), m_path, text, code);
}

void SqlStatement::BindNull(int index)
{
    sqlite3_bind_null(m_st, index);
}

void SqlStatement::Bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_st, index, value);
}

void SqlStatement::Bind(int index, double value)
{
    sqlite3_bind_double(m_st, index, value);
}

void SqlStatement::Bind(int index, std::string_view text)
{
    // A view with a null pointer is bound as NULL, an empty view into real storage as empty text.
    sqlite3_bind_text64(m_st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqlStatement::Bind(int index, const StoredValue& value)
{
    bindStored(m_st, index, value);
}

void SqlStatement::Bind(int index, const FieldValue& value, FieldKind kind)
{
    Bind(index, StoredOf(value, kind));
}

// Needs a prepared statement: a default-made holder has no counters to add to.
bool SqlStatement::Step()
{
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW) {
        ++m_counts->rowsRead;
        return true;
    }
    if (rc != SQLITE_DONE) {
        Fail();
    }
    return false;
}

void SqlStatement::Exec()
{
    // Rows passed over here still count in rowsRead.
    while (Step()) { }
}

void SqlStatement::AppendFirstColumn(std::vector<std::int64_t>& out)
{
    // Marks where this call's rows begin. If `out` held 2 ids and 3 rows arrive, rowsRead grows by
    // 3; on a failure after them, resize(2) drops the 3 again, though they stay counted.
    const std::size_t first = out.size();
    int rc;
    while ((rc = sqlite3_step(m_st)) == SQLITE_ROW) {
        out.push_back(sqlite3_column_int64(m_st, 0));
    }
    m_counts->rowsRead += out.size() - first;
    if (rc != SQLITE_DONE) {
        out.resize(first);
        Fail();
    }
}

void SqlStatement::Reset()
{
    sqlite3_reset(m_st);
}

void SqlStatement::ClearBindings()
{
    sqlite3_clear_bindings(m_st);
}

int SqlStatement::Type(int column) const
{
    return sqlite3_column_type(m_st, column);
}

std::int64_t SqlStatement::Int64(int column) const
{
    return sqlite3_column_int64(m_st, column);
}

double SqlStatement::Double(int column) const
{
    return sqlite3_column_double(m_st, column);
}

std::string SqlStatement::Text(int column) const
{
    // The text is asked for before its size, because this call may convert the value and the size
    // must be that of the converted text. NULL gives a null pointer and size 0, hence an empty
    // string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_st, column));
    return std::string(
        text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(m_st, column)));
}

StoredValue SqlStatement::Stored(int column) const
{
    StoredValue v;
    ReadStored(column, v);
    return v;
}

void SqlStatement::ReadStored(int column, StoredValue& v) const
{
    // Asked before the value is fetched: once a column call has converted the value, SQLite no
    // longer defines what type it reports.
    const int type = sqlite3_column_type(m_st, column);
    // Refilled values compare as fresh ones: what the class does not use is 0.
    v.integer = 0;
    v.real = 0;
    switch (type) {
    case SQLITE_INTEGER:
        v.type = StoredValue::Type::Integer;
        v.integer = sqlite3_column_int64(m_st, column);
        break;
    case SQLITE_FLOAT:
        v.type = StoredValue::Type::Float;
        v.real = sqlite3_column_double(m_st, column);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        v.type = type == SQLITE_TEXT ? StoredValue::Type::Text : StoredValue::Type::Blob;
        // Asked for as a blob, text keeps its own bytes, no conversion.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_st, column));
        // A zero-length blob comes back as a null pointer, replaced here because assign needs a
        // real one.
        v.bytes.assign(
            data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(m_st, column)));
        return;
    }
    default:
        v.type = StoredValue::Type::Null;
        break;
    }
    // Numbers and NULL get here; bytes left from an earlier text would make equal values differ.
    v.bytes.clear();
}

StoredValue StoredOf(const FieldValue& value, FieldKind kind)
{
    StoredValue v;
    if (IsNullValue(value)) {
        return v;
    }
    // Only a double becomes a date's text; a Date value held as an integer or as text falls
    // through and keeps its own class.
    if (kind == FieldKind::Date) {
        if (const auto* d = std::get_if<double>(&value)) {
            v.type = StoredValue::Type::Text;
            v.bytes = ToIsoDate(*d);
            return v;
        }
    }
    // The class follows the type held, not the number: an int64 of 42 becomes Integer 42, a double
    // of 42.0 becomes Float 42.0.
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        v.type = StoredValue::Type::Integer;
        v.integer = *i;
    } else if (const auto* d = std::get_if<double>(&value)) {
        v.type = StoredValue::Type::Float;
        v.real = *d;
    } else {
        v.type = StoredValue::Type::Text;
        v.bytes = std::get<std::string>(value);
    }
    return v;
}

} // namespace vandrel
