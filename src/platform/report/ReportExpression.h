#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/locale/FormatSettings.h"

namespace vandrel {

class TField;
class TTable;

/// An element's text as the current row gives it, and whether it is a
/// number (a number too wide for its cell is not cut; see HashFill).
struct ExpressionValue {
    std::string Text;
    bool Numeric = false;
};

/// A detail element's expression over the data set's fields: one field in
/// square brackets ("[Fecha]"), or several numeric ones joined by + and -
/// ("[Haber]-[Debe]"), blanks allowed between them. Compiled once per run
/// against the data set's fields, then evaluated for each row.
class ReportExpression {
public:
    /// Looks the fields up in table. An expression that does not parse, that
    /// names a field the data set lacks, or that does arithmetic on a field
    /// that is not a number evaluates to its own text on every row.
    ReportExpression(std::string_view expression, const TTable& table);

    /// The value for the data set's current row: a date in the short date
    /// format, a text as stored (empty stays empty), a number by the general
    /// number rule with an empty amount read as 0, a sum or difference
    /// computed in double precision.
    ExpressionValue Evaluate(const FormatSettings& fs) const;

private:
    struct Term {
        const TField* field = nullptr;
        bool negative = false;
    };

    std::string m_text;
    std::vector<Term> m_terms; ///< empty: the expression's own text
};

} // namespace vandrel
