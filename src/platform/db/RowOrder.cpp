#include "platform/db/RowOrder.h"

#include <sqlite3.h>

#include "platform/db/RowSearch.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/SqlValue.h"
#include "platform/db/TableStore.h"

namespace vandrel {

namespace {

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
    std::string value(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(args[0])));
    const int size = sqlite3_value_int(args[1]);
    if (size > 0) {
        value = Utf8Prefix(value, static_cast<std::size_t>(size));
    }
    std::string key = FoldForSearch(value);
    // ñ (C3 B1) between n and o: an n and a byte above every letter.
    for (std::size_t at = key.find("\xC3\xB1"); at != std::string::npos;
         at = key.find("\xC3\xB1", at + 2)) {
        key.replace(at, 2, "n\x7F");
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

std::vector<std::int64_t> LoadOrderedRowIds(sqlite3* db, const std::string& path,
    const std::string& table, const RowOrder& order, const FilterClause* filter)
{
    RegisterFilterFunctions(db);
    RegisterOrderFunctions(db);
    std::string sql = "SELECT rowid FROM " + QuoteIdentifier(table);
    if (filter) {
        sql += " WHERE (" + filter->exactWhere + ")";
    }
    sql += OrderByClause(order);
    SqlStatement st(db, sql, path);
    const SqlStatement::Run run(st);
    if (filter) {
        BindFilterParameters(st, *filter);
    }
    std::vector<std::int64_t> ids;
    st.AppendFirstColumn(ids);
    return ids;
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
    const Key key = keyOf(rowId);
    std::size_t low = 0;
    std::size_t high = rows.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (before(keyOf(rows[middle]), rows[middle], key, rowId)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

} // namespace vandrel
