/*
 * A recursive-descent parser that turns filter text into a flat array of nodes. OR binds loosest,
 * then AND, then NOT and parentheses, with single comparisons at the bottom. Each level moves the
 * shared cursor forward and returns the index of its node; a node is added after its children, so
 * the last one is the root. The first thing that does not fit throws with its character position,
 * and no partial result gets out. Whether a field exists is not checked here.
 */
#include "platform/db/FilterExpression.h"

#include <charconv>

#include "platform/db/EDatabaseError.h"
#include "platform/db/TField.h"

namespace vandrel {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isWordChar(char c)
{
    // Plain ASCII ranges, independent of the locale; bytes of non-ASCII letters end a word.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Only the word is folded to upper case, so the keyword must be passed in capitals.
bool sameWord(std::string_view word, std::string_view keyword)
{
    if (word.size() != keyword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c
            = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
        if (c != keyword[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string FilterErrorText(std::size_t position, std::string_view why)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, position).ptr;
    return "Filter expression error at position " + std::string(digits, end) + ": "
        + std::string(why);
}

// Fills the expression's node array directly as its friend. It holds only a view, so the text must
// outlive it, and run() may be called once, since it moves the result out.
class FilterParser {
public:
    explicit FilterParser(std::string_view text)
        : m_text(text)
    {
    }

    FilterExpression run()
    {
        skipBlanks();
        if (m_at == m_text.size()) {
            return {};
        }
        parseOr(0);
        skipBlanks();
        // The list levels stop quietly at anything that is not their keyword, so leftovers surface
        // here: "[A] = '1' )" fails at position 11 with the stray parenthesis.
        if (m_at != m_text.size()) {
            fail(m_at, "unexpected text '" + excerpt(m_at) + "'");
        }
        return std::move(m_result);
    }

private:
    using NodeKind = FilterExpression::NodeKind;

    [[noreturn]] void fail(std::size_t byte, const std::string& why) const
    {
        // The cursor counts bytes but the user counts characters, so the text before the byte is
        // measured in characters and 1 is added.
        throw EDatabaseError(FilterErrorText(Utf8Length(m_text.substr(0, byte)) + 1, why));
    }

    // What stands at a byte, for a message: up to the next blank, at most
    // twenty characters.
    std::string excerpt(std::size_t byte) const
    {
        std::size_t end = byte;
        while (end < m_text.size() && !isBlank(m_text[end])) {
            ++end;
        }
        return Utf8Prefix(m_text.substr(byte, end - byte), 20);
    }

    void skipBlanks()
    {
        while (m_at < m_text.size() && isBlank(m_text[m_at])) {
            ++m_at;
        }
    }

    // Consumes the keyword when it stands next, as a whole word.
    bool keyword(std::string_view word)
    {
        skipBlanks();
        std::size_t end = m_at;
        while (end < m_text.size() && isWordChar(m_text[end])) {
            ++end;
        }
        // The whole run of word characters is compared, so "ANDY" is not AND, while "NOT(" needs
        // no blank. On a mismatch only blanks have been consumed, and at the end of the text the
        // run is empty and matches nothing.
        if (!sameWord(m_text.substr(m_at, end - m_at), word)) {
            return false;
        }
        m_at = end;
        return true;
    }

    int add(FilterExpression::Node node)
    {
        m_result.m_nodes.push_back(std::move(node));
        // Children are referred to by index because the array may move when it grows.
        return static_cast<int>(m_result.m_nodes.size()) - 1;
    }

    void enter(std::size_t byte, int depth) const
    {
        // Checked before each descent, which also bounds the parser's own recursion. Depth starts
        // at 0, so 64 nested levels pass and the 65th fails.
        if (depth >= FilterExpression::kMaxDepth) {
            fail(byte, "nested too deeply");
        }
    }

    int parseOr(int depth) { return parseList(depth, NodeKind::Or, "OR"); }

    // Serves both list levels: an OR list is made of AND lists, an AND list of unary terms.
    // "[A]='1' OR [B]='2' AND [C]='3'" adds the comparisons as 0, 1 and 2, the And of 1 and 2 as
    // 3, and the Or of 0 and 3 as 4. A long chain stays one flat node and adds no depth.
    int parseList(int depth, NodeKind kind, std::string_view word)
    {
        std::vector<int> children;
        children.push_back(
            kind == NodeKind::Or ? parseList(depth, NodeKind::And, "AND") : parseUnary(depth));
        while (keyword(word)) {
            children.push_back(
                kind == NodeKind::Or ? parseList(depth, NodeKind::And, "AND") : parseUnary(depth));
        }
        // A lone child stands for itself, so an And or Or node has at least two children.
        if (children.size() == 1) {
            return children.front();
        }
        FilterExpression::Node node;
        node.kind = kind;
        node.children = std::move(children);
        return add(std::move(node));
    }

    int parseUnary(int depth)
    {
        skipBlanks();
        const std::size_t start = m_at;
        if (keyword("NOT")) {
            enter(start, depth);
            FilterExpression::Node node;
            node.kind = NodeKind::Not;
            // The operand is a unary term, not a list, so NOT [A]='1' AND [B]='2' negates only the
            // first comparison. Repeated NOTs each cost a level of depth.
            node.children.push_back(parseUnary(depth + 1));
            return add(std::move(node));
        }
        if (m_at < m_text.size() && m_text[m_at] == '(') {
            enter(start, depth);
            ++m_at;
            const int inner = parseOr(depth + 1);
            skipBlanks();
            if (m_at == m_text.size() || m_text[m_at] != ')') {
                fail(m_at, "')' expected");
            }
            ++m_at;
            // Parentheses leave no node of their own; the grouping survives in the shape of the
            // tree.
            return inner;
        }
        return parseComparison();
    }

    int parseComparison()
    {
        skipBlanks();
        const std::size_t start = m_at;
        FilterExpression::Node node;
        node.kind = NodeKind::Compare;
        node.left = parseOperand();
        node.op = parseOperator();
        node.right = parseOperand();
        // Without a field nothing would say what kind the constants are, and ClauseWriter relies
        // on there being one.
        if (!node.left.isField && !node.right.isField) {
            fail(start, "a comparison needs a field");
        }
        // Counted before the test: comparison 256 is accepted and 257 fails.
        if (++m_comparisons > FilterExpression::kMaxComparisons) {
            fail(start, "too many comparisons");
        }
        return add(std::move(node));
    }

    FilterOperand parseOperand()
    {
        skipBlanks();
        FilterOperand operand;
        const std::size_t start = m_at;
        operand.position = Utf8Length(m_text.substr(0, start)) + 1;
        if (m_at == m_text.size()) {
            fail(m_at, "field name or constant expected");
        }
        if (m_text[m_at] == '[') {
            // The first closing bracket ends the name, so a name cannot contain one. Blanks inside
            // the brackets stay part of the name, though blanks alone are refused.
            const std::size_t close = m_text.find(']', m_at + 1);
            if (close == std::string_view::npos) {
                fail(start, "missing ']'");
            }
            operand.isField = true;
            operand.text = std::string(m_text.substr(m_at + 1, close - m_at - 1));
            if (operand.text.find_first_not_of(" \t\r\n") == std::string::npos) {
                fail(start, "empty field name");
            }
            m_at = close + 1;
            return operand;
        }
        if (m_text[m_at] == '\'') {
            std::size_t i = m_at + 1;
            for (;;) {
                if (i >= m_text.size()) {
                    fail(start, "missing closing quote");
                }
                if (m_text[i] == '\'') {
                    // A quote followed by another is text, a single one closes: 'it''s' gives
                    // it's, and '' gives an empty constant, which is allowed.
                    if (i + 1 < m_text.size() && m_text[i + 1] == '\'') {
                        operand.text += '\'';
                        i += 2;
                        continue;
                    }
                    break;
                }
                operand.text += m_text[i++];
            }
            m_at = i + 1;
            return operand;
        }
        fail(m_at, "field name or constant expected");
    }

    FilterCompare parseOperator()
    {
        skipBlanks();
        const std::string_view rest = m_text.substr(m_at);
        struct Spelling {
            std::string_view text;
            FilterCompare op;
        };
        // Longer spellings first, so "<=" is not read as "<".
        static constexpr Spelling kSpellings[] = {
            { "<>", FilterCompare::NotEqual },
            { "<=", FilterCompare::LessOrEqual },
            { ">=", FilterCompare::GreaterOrEqual },
            { "=", FilterCompare::Equal },
            { "<", FilterCompare::Less },
            { ">", FilterCompare::Greater },
        };
        for (const Spelling& s : kSpellings) {
            if (rest.starts_with(s.text)) {
                m_at += s.text.size();
                return s.op;
            }
        }
        fail(m_at, "comparison operator expected");
    }

    std::string_view m_text;
    // A byte offset into m_text, never past its end; it moves only forward.
    std::size_t m_at = 0;
    int m_comparisons = 0;
    FilterExpression m_result;
};

FilterExpression FilterExpression::Parse(std::string_view text)
{
    return FilterParser(text).run();
}

} // namespace vandrel
