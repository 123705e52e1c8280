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
    int size = 0; ///< characters kept, for text
};

/// A column a clause reads, with how its field reads the stored value.
struct FilterColumn {
    std::string column;
    FieldKind kind = FieldKind::Unknown;
    int size = 0;
    friend bool operator==(const FilterColumn&, const FilterColumn&) = default;
};

/// The SQL function an exact clause reads its columns with:
/// vandrel_field(value, kind, size) gives the value when the field of that
/// kind holds it just as stored, and empty otherwise: a date that is no ISO
/// day, text in an amount, a text longer than the field (TableStore
/// registers it).
inline constexpr const char* kFilterFieldFunction = "vandrel_field";

/// What a filter's names and constants are read against.
struct FilterContext {
    std::vector<FilterField> fields;
    FormatSettings formats; ///< date and amount text rules for constants
    int currentYear = 2000; ///< the century of two-digit years
    bool caseInsensitive = false; ///< text comparisons ignore case
    /// When not empty: the ISO days the constants compared with a date
    /// field stand for, in the order they are written, taken as they are
    /// instead of reading the constants' text.
    std::vector<std::string> dates;
};

/// A filter as the table engine evaluates it: an SQL condition over the
/// table's columns in which every field is a quoted column name checked
/// against the table and every constant a numbered parameter.
///
/// `where` compares the stored values as they are, which is exact for every
/// row whose referenced columns hold what their fields read (ISO dates,
/// numbers in amounts, text of the field's length), and lets through every
/// row that `exactWhere` passes, since NOT reaches only the comparisons;
/// `exactWhere` reads each column through kFilterFieldFunction, for the few
/// rows another program stored otherwise.
struct FilterClause {
    std::string where;
    std::string exactWhere;
    std::vector<FieldValue> params; ///< for ?1, ?2, ...: dates as ISO text
    std::vector<FilterColumn> columns; ///< those the clause reads, each once
    friend bool operator==(const FilterClause&, const FilterClause&) = default;
};

/// Turns a parsed, non-empty expression into its clause. A constant takes
/// the kind of the field it is compared with: a date by the date text rules
/// (a year below 100 in currentYear's century), an amount by the amount text
/// rules, an integer in decimal digits, text as it stands. An entry whose
/// field is empty, or holds a value other than as the field reads it,
/// passes no comparison, and NOT does not change that.
/// Throws EDatabaseError for a field the table does not have (naming its
/// position), for a constant that is not a value of its field's kind
/// ("'%s' is not a valid date" for dates), and when context.dates are given
/// but are not one valid ISO day per date constant.
FilterClause MakeFilterClause(const FilterExpression& expression, const FilterContext& context);

} // namespace vandrel
