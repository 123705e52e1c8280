#include "platform/db/RowOrder.h"

#include <sqlite3.h>

#include "platform/db/EngineError.h"
#include "platform/db/RowSearch.h"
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

std::string OrderByClause(const RowOrder& order)
{
    if (order.Natural()) {
        return " ORDER BY rowid";
    }
    std::string key;
    const FilterColumn& first = order.terms.front().column;
    const bool amount = first.kind == FieldKind::Currency;
    if (order.terms.size() == 1 && order.terms.front().sign > 0 && !amount) {
        key = fieldValue(first);
    } else if (order.terms.size() == 1 && order.terms.front().sign > 0) {
        // An empty amount stays empty, first when rising.
        key = "CAST(round(" + fieldValue(first) + " * 10000) AS INTEGER)";
    } else {
        // Whole ten-thousandths, so that amounts equal to the cent are ties
        // however their floating values differ in the last bits.
        for (const SortTerm& t : order.terms) {
            key += std::string(key.empty() ? "" : " ")
                + (t.sign < 0         ? "- "
                        : key.empty() ? ""
                                      : "+ ")
                + "CAST(round(coalesce(" + fieldValue(t.column) + ", 0) * 10000) AS INTEGER)";
        }
        key = "(" + key + ")";
    }
    // Ties keep the table's order whichever way the key runs.
    return " ORDER BY " + key + (order.descending ? " DESC" : "") + ", rowid";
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
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(st);
        RaiseEngineError(db, path);
    }
    if (filter) {
        BindFilterParameters(st, *filter);
    }
    std::vector<std::int64_t> ids;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ids.push_back(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        RaiseEngineError(db, path);
    }
    return ids;
}

} // namespace vandrel
