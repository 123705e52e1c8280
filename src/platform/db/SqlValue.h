#pragma once

// Private to the table engine: how filter constants travel to SQLite.

#include "platform/db/FilterClause.h"

struct sqlite3_stmt;

namespace vandrel {

class SqlStatement;

/// Binds a filter clause's constants to ?1, ?2, ... of a statement.
void BindFilterParameters(SqlStatement& st, const FilterClause& filter);

/// BindFilterParameters for a statement not yet held by an SqlStatement.
void BindFilterParameters(sqlite3_stmt* st, const FilterClause& filter);

} // namespace vandrel
