#pragma once

// The ledger's fields as the filter language sees them, for the filter's
// tests and its fuzz target.

#include <string>
#include <vector>

#include "platform/db/FilterClause.h"

namespace vandrel::testing {

/// ID, Fecha, Concepto, Debe and Haber with their kinds, each stored in the
/// column of its name but Haber, whose column can be named apart to show
/// that a clause names columns, not fields.
inline std::vector<FilterField> LedgerFilterFields(const std::string& haberColumn = "Haber")
{
    return {
        { "ID", "ID", FieldKind::AutoInc },
        { "Fecha", "Fecha", FieldKind::Date },
        { "Concepto", "Concepto", FieldKind::String },
        { "Debe", "Debe", FieldKind::Currency },
        { "Haber", haberColumn, FieldKind::Currency },
    };
}

} // namespace vandrel::testing
