#pragma once

// Private to the table engine: how field values travel to and from SQLite.

#include <SQLiteCpp/Statement.h>

#include "platform/db/FieldValue.h"
#include "platform/db/FilterClause.h"
#include "platform/db/TField.h"

struct sqlite3_stmt;

namespace vandrel {

/// Binds a value of a field of `kind` to parameter `index` (dates as ISO text).
void BindFieldValue(SQLite::Statement& st, int index, const FieldValue& value, FieldKind kind);

/// Binds a filter clause's constants to ?1, ?2, ... of a statement.
void BindFilterParameters(sqlite3_stmt* st, const FilterClause& filter);

} // namespace vandrel
