#pragma once

// The ledger's fields as the filter language and the sort order see them,
// for their tests and the filter's fuzz target.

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

/// The stored columns as a sort order reads them.
inline const FilterColumn kFecha { "Fecha", FieldKind::Date, 0 };
inline const FilterColumn kConcepto { "Concepto", FieldKind::String, 80 };
inline const FilterColumn kDebe { "Debe", FieldKind::Currency, 0 };
inline const FilterColumn kHaber { "Haber", FieldKind::Currency, 0 };

} // namespace vandrel::testing
