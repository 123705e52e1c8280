/*
 * Turns a text such as "[Haber]-[Debe]" into a list of signed field pointers once, then computes
 * its value from the fields' current contents on every call. The constructor collects terms in a
 * local list and hands them to m_terms only after the whole text has parsed, so an empty m_terms
 * means that the expression prints as its own text. Evaluate reads through the stored pointers, so
 * the fields must outlive this object and the table must already stand on the wanted row.
 */
#include "platform/report/ReportExpression.h"

#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

bool isNumber(const TField& field)
{
    switch (field.DataType()) {
    case FieldKind::AutoInc:
    case FieldKind::Integer:
    case FieldKind::Currency:
    case FieldKind::Float:
        return true;
    default:
        return false;
    }
}

void skipBlanks(std::string_view& s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
}

double numberOf(const TField& field)
{
    return field.IsNull() ? 0.0 : field.AsFloat();
}

} // namespace

ReportExpression::ReportExpression(std::string_view expression, const TTable& table)
    : m_text(expression)
{
    std::vector<Term> terms;
    std::string_view s = expression;
    bool negative = false;
    for (;;) {
        skipBlanks(s);
        if (s.empty() || s.front() != '[') {
            return;
        }
        const std::size_t close = s.find(']');
        if (close == std::string_view::npos) {
            return;
        }
        // For "[Debe]", close is 5 and the name is the 4 characters from index 1; blanks inside
        // the brackets stay part of the name.
        const TField* field = table.FindField(s.substr(1, close - 1));
        if (!field) {
            return;
        }
        terms.push_back({ field, negative });
        s.remove_prefix(close + 1);
        skipBlanks(s);
        if (s.empty()) {
            break;
        }
        if (s.front() != '+' && s.front() != '-') {
            return;
        }
        // The sign belongs to the next term. After a trailing sign the loop finds no '[' and gives
        // up the whole expression.
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (terms.size() > 1) {
        for (const Term& t : terms) {
            if (!isNumber(*t.field)) {
                return;
            }
        }
    }
    m_terms = std::move(terms);
}

ExpressionValue ReportExpression::Evaluate(const FormatSettings& fs) const
{
    if (m_terms.empty()) {
        return { m_text, false };
    }
    if (m_terms.size() == 1 && !m_terms.front().negative) {
        const TField& field = *m_terms.front().field;
        if (field.DataType() == FieldKind::Date) {
            return { field.IsNull() ? std::string() : FormatShortDate(field.AsDateTime(), fs),
                false };
        }
        // A lone numeric field falls through to the sum, which gives it the same null handling and
        // number format.
        if (!isNumber(field)) {
            return { field.AsString(), false };
        }
    }
    double value = 0.0;
    for (const Term& t : m_terms) {
        const double v = numberOf(*t.field);
        value = t.negative ? value - v : value + v;
    }
    return { FormatGeneralNumber(value, fs), true };
}

} // namespace vandrel
