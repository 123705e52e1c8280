#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

/// The comparisons of the filter language.
enum class FilterCompare {
    Equal, ///< =
    NotEqual, ///< <>
    Less, ///< <
    LessOrEqual, ///< <=
    Greater, ///< >
    GreaterOrEqual, ///< >=
};

/// One side of a comparison: a field name from square brackets or a
/// constant from single quotes (a doubled quote read as one).
struct FilterOperand {
    bool isField = false;
    std::string text; ///< the field's name, or the constant's value
    std::size_t position = 0; ///< character of its opening bracket or quote, from 1
};

/// A filter expression as written, before any field is looked up: field
/// names in square brackets, constants in single quotes, the comparisons
/// = <> < <= > >=, AND, OR, NOT (keywords in any case) and parentheses.
///
/// The nodes sit in one array, children before their parents, so that no
/// depth of nesting can overflow the stack when the expression is dropped.
class FilterExpression {
public:
    enum class NodeKind {
        Compare,
        And,
        Or,
        Not,
    };

    struct Node {
        NodeKind kind = NodeKind::Compare;
        FilterCompare op = FilterCompare::Equal; ///< for Compare
        FilterOperand left; ///< for Compare
        FilterOperand right; ///< for Compare
        std::vector<int> children; ///< for And and Or (two or more), Not (one)
    };

    /// Nesting of parentheses and NOT, and comparisons, that one expression
    /// may hold: enough for any hand-written filter, and small enough that
    /// the table engine always takes the result.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxComparisons = 256;

    /// Reads text. Empty or blank text gives an empty expression. Anything
    /// outside the language throws EDatabaseError naming the character
    /// position (from 1) where reading stopped and why.
    static FilterExpression Parse(std::string_view text);

    bool Empty() const { return m_nodes.empty(); }
    const std::vector<Node>& Nodes() const { return m_nodes; }
    /// The index of the top node; -1 when empty.
    int Root() const { return m_nodes.empty() ? -1 : static_cast<int>(m_nodes.size()) - 1; }

private:
    friend class FilterParser;
    std::vector<Node> m_nodes;
};

/// The text of the error for a filter expression that stops at position
/// (from 1): "Filter expression error at position %d: " and why.
std::string FilterErrorText(std::size_t position, std::string_view why);

} // namespace vandrel
