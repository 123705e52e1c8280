/*
 * Walks a parsed filter tree and writes it as an SQL condition in two forms at once, one over the
 * plain columns and one that reads each column through the field function. Names are looked up in
 * the context, and each constant is converted by the kind of the field beside it and stored as a
 * parameter, so its text does not enter the SQL. NOT is not written out: it travels down the tree
 * as a flag that flips connectives and comparisons. Parameters and handed-over dates are taken in
 * the order written, so operands must be visited from left to right.
 */
#include "platform/db/FilterClause.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/db/EDatabaseError.h"
#include "platform/db/TableStore.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

const char* const kInvalidDate = "'%s' is not a valid date";
const char* const kDatesUnmatched = "The filter's dates do not match its date constants";
const char* const kInvalidFloat = "'%s' is not a valid floating point value for field '%s'";
const char* const kInvalidInteger = "'%s' is not a valid integer value for field '%s'";

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower accepts only unsigned char values and EOF; a UTF-8 byte such as 0xC3 may be
        // negative as a plain char.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) {
            return false;
        }
    }
    return true;
}

// Negating a comparison is exact in SQL's logic of empty values too: both
// sides are unknown for an empty field, so NOT never lets such an entry pass.
FilterCompare negated(FilterCompare op)
{
    switch (op) {
    case FilterCompare::Equal:
        return FilterCompare::NotEqual;
    case FilterCompare::NotEqual:
        return FilterCompare::Equal;
    case FilterCompare::Less:
        return FilterCompare::GreaterOrEqual;
    case FilterCompare::LessOrEqual:
        return FilterCompare::Greater;
    case FilterCompare::Greater:
        return FilterCompare::LessOrEqual;
    case FilterCompare::GreaterOrEqual:
        return FilterCompare::Less;
    }
    return op;
}

const char* sqlOperator(FilterCompare op)
{
    switch (op) {
    case FilterCompare::Equal:
        return " = ";
    case FilterCompare::NotEqual:
        return " <> ";
    case FilterCompare::Less:
        return " < ";
    case FilterCompare::LessOrEqual:
        return " <= ";
    case FilterCompare::Greater:
        return " > ";
    case FilterCompare::GreaterOrEqual:
        return " >= ";
    }
    return " = ";
}

// Serves one expression: run() moves the clause out at the end. The expression and the context are
// held by reference and must outlive the writer.
class ClauseWriter {
public:
    ClauseWriter(const FilterExpression& expression, const FilterContext& context)
        : m_expression(expression)
        , m_context(context)
    {
    }

    FilterClause run()
    {
        // The root index must be valid here; it is -1 for an empty expression, which
        // MakeFilterClause turns away first.
        write(m_expression.Root(), false);
        // Catches dates left over, such as two dates for a filter with one date constant. Too few
        // are caught in constant(). With no dates handed over both counts are 0.
        if (m_datesTaken != m_context.dates.size()) {
            throw EDatabaseError(kDatesUnmatched);
        }
        return std::move(m_clause);
    }

private:
    using Node = FilterExpression::Node;
    using NodeKind = FilterExpression::NodeKind;

    // The first field whose name matches wins. The reference points into the context's list, so
    // write() can keep its address while the clause is built.
    const FilterField& field(const FilterOperand& operand) const
    {
        for (const FilterField& f : m_context.fields) {
            if (sameName(f.name, operand.text)) {
                return f;
            }
        }
        throw EDatabaseError(
            FilterErrorText(operand.position, "field '" + operand.text + "' not found"));
    }

    FieldValue constant(const std::string& text, const FilterField& f)
    {
        switch (f.kind) {
        case FieldKind::Date:
            // One handed-over date switches every date constant to the list; text and list are not
            // mixed within a filter.
            if (!m_context.dates.empty()) {
                // Handed over as a day: never read back from its text.
                if (m_datesTaken >= m_context.dates.size()
                    || !FromIsoDate(m_context.dates[m_datesTaken])) {
                    throw EDatabaseError(kDatesUnmatched);
                }
                return m_context.dates[m_datesTaken++];
            }
            if (const auto date = ParseDateText(text, m_context.formats, m_context.currentYear)) {
                // Stored as ISO text, so that comparing the strings also compares the days:
                // "2024-02-09" sorts before "2024-10-01".
                return ToIsoDate(*date);
            }
            throw EDatabaseError(FormatMessage(kInvalidDate, { text }));
        case FieldKind::Currency:
        case FieldKind::Float:
            if (const auto amount = ParseAmountText(text, m_context.formats)) {
                return *amount;
            }
            throw EDatabaseError(FormatMessage(kInvalidFloat, { text, f.name }));
        case FieldKind::AutoInc:
        case FieldKind::Integer: {
            std::int64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            // from_chars stops at the first character it cannot use, so "12a" yields 12 with ptr
            // short of end and is refused. A leading minus is read, but a plus sign or a blank is
            // not, and a number beyond 64 bits sets ec.
            if (text.empty() || ec != std::errc() || ptr != end) {
                throw EDatabaseError(FormatMessage(kInvalidInteger, { text, f.name }));
            }
            return value;
        }
        case FieldKind::String:
        case FieldKind::Unknown:
            break;
        }
        return text;
    }

    // Everything but a column goes through here, which keeps the two conditions identical in
    // structure and parameter numbers.
    void append(std::string_view text)
    {
        m_clause.where += text;
        m_clause.exactWhere += text;
    }

    static std::string number(std::size_t n)
    {
        // A 64-bit number has at most 20 digits, so the buffer cannot run out.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        return std::string(digits, end);
    }

    // The second argument supplies the kind for a constant and is not used for a field. It is not
    // null when needed, because the parser refuses a comparison without a field.
    void operand(const FilterOperand& side, const FilterField* other)
    {
        if (side.isField) {
            const FilterField& f = field(side);
            const std::string column = QuoteIdentifier(f.column);
            m_clause.where += column;
            // The kind is written as its enumerator's number, so the registered function has to
            // use the same numbering. A negative size becomes 0.
            m_clause.exactWhere += std::string(kFilterFieldFunction) + "(" + column + ", "
                + number(static_cast<std::size_t>(f.kind)) + ", "
                + number(static_cast<std::size_t>(std::max(f.size, 0))) + ")";
            const FilterColumn read { f.column, f.kind, f.size };
            // A range such as [D] >= '...' AND [D] <= '...' names its column twice but lists it
            // once.
            if (std::find(m_clause.columns.begin(), m_clause.columns.end(), read)
                == m_clause.columns.end()) {
                m_clause.columns.push_back(read);
            }
            return;
        }
        m_clause.params.push_back(constant(side.text, *other));
        // Numbered after the push, so the first constant is ?1. Both conditions use the same
        // number and share one parameter list.
        append(std::string("?").append(number(m_clause.params.size())));
    }

    // Writes the subtree at index, negated if asked. NOT ([A] = '1' AND [B] < '2') becomes ((A <>
    // ?1) OR (B >= ?2)), apart from the column quoting: the Not node flips the flag, the And node
    // then joins with OR, and each comparison is reversed.
    void write(int index, bool negate)
    {
        const Node& node = m_expression.Nodes()[static_cast<std::size_t>(index)];
        switch (node.kind) {
        case NodeKind::Not:
            write(node.children.front(), !negate);
            return;
        case NodeKind::And:
        case NodeKind::Or: {
            const bool isAnd = (node.kind == NodeKind::And) != negate;
            append("(");
            for (std::size_t i = 0; i < node.children.size(); ++i) {
                if (i != 0) {
                    append(isAnd ? " AND " : " OR ");
                }
                write(node.children[i], negate);
            }
            append(")");
            return;
        }
        case NodeKind::Compare:
            break;
        }
        const FilterField* left = node.left.isField ? &field(node.left) : nullptr;
        const FilterField* right = node.right.isField ? &field(node.right) : nullptr;
        // With fields on both sides no constant needs a kind, so either would do.
        const FilterField* typed = left ? left : right;
        append("(");
        operand(node.left, typed);
        append(sqlOperator(negate ? negated(node.op) : node.op));
        operand(node.right, typed);
        const bool text = (left && left->kind == FieldKind::String)
            || (right && right->kind == FieldKind::String);
        if (text && m_context.caseInsensitive) {
            // The suffix binds to the right operand, but an explicit collation on one side governs
            // the whole comparison in SQLite. NOCASE folds only the letters A to Z.
            append(" COLLATE NOCASE");
        }
        append(")");
    }

    const FilterExpression& m_expression;
    const FilterContext& m_context;
    FilterClause m_clause;
    std::size_t m_datesTaken = 0;
};

} // namespace

FilterClause MakeFilterClause(const FilterExpression& expression, const FilterContext& context)
{
    if (expression.Empty()) {
        return {};
    }
    return ClauseWriter(expression, context).run();
}

} // namespace vandrel
