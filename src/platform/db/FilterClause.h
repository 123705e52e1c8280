#pragma once

#include <string>
#include <vector>

#include "platform/db/FieldValue.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/TField.h"
#include "platform/locale/FormatSettings.h"

namespace vandrel {

/// A stored field that a filter may name, with the column it is bound to.
struct FilterField {
    std::string name; ///< the field's name, matched in any case
    std::string column; ///< the column as the file spells it
    FieldKind kind = FieldKind::Unknown;
};

/// What a filter's names and constants are read against.
struct FilterContext {
    std::vector<FilterField> fields;
    FormatSettings formats; ///< date and amount text rules for constants
    int currentYear = 2000; ///< the century of two-digit years
    bool caseInsensitive = false; ///< text comparisons ignore case
};

/// A filter as the table engine evaluates it: an SQL condition over the
/// table's columns in which every field is a quoted column name checked
/// against the table and every constant a numbered parameter.
struct FilterClause {
    std::string where;
    std::vector<FieldValue> params; ///< for ?1, ?2, ...: dates as ISO text
    friend bool operator==(const FilterClause&, const FilterClause&) = default;
};

/// Turns a parsed, non-empty expression into its clause. A constant takes
/// the kind of the field it is compared with: a date by the date text rules
/// (a year below 100 in currentYear's century), an amount by the amount text
/// rules, an integer in decimal digits, text as it stands. An entry whose
/// field is empty passes no comparison, and NOT does not change that.
/// Throws EDatabaseError for a field the table does not have (naming its
/// position) and for a constant that is not a value of its field's kind
/// ("'%s' is not a valid date" for dates).
FilterClause MakeFilterClause(const FilterExpression& expression, const FilterContext& context);

} // namespace vandrel
