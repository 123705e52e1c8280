/*
 * Feeds the tables of an HTML page to a SheetVisitor as if they were the sheets of a workbook. The
 * page is read whole, made UTF-8 and pushed in chunks through libxml2, whose callbacks drive a
 * stack of open tables; a finished row goes to the visitor when it has text. Missing end tags are
 * made good by closing the open cell or row when the next begins, and Finish closes what remains
 * at the end. An exception from a callback or the visitor is carried past the C parser and thrown
 * again after it.
 */
#include "platform/statement/HtmlTableReader.h"

#include <cstring>
#include <exception>
#include <memory>

#include <libxml/HTMLparser.h>

#include "platform/statement/StatementText.h"
#include "platform/statement/WorkbookReader.h"

namespace vandrel {

namespace {

constexpr std::size_t kLongestCell = std::size_t { 64 } * 1024;
constexpr int kChunk = 1 << 16;

// Changes ASCII letters only and leaves other bytes alone, so the result does not depend on the
// locale and UTF-8 sequences stay whole.
std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The charset a page's head declares ("iso-8859-1"), empty when none.
std::string declaredCharset(std::string_view bytes)
{
    // For charset="ISO-8859-1" the search ends 8 characters on, the quote is skipped and
    // iso-8859-1 is returned. The result serves the note on a mismatch and does not choose how the
    // bytes are decoded.
    const std::string head = lowered(bytes.substr(0, 4096));
    const std::size_t at = head.find("charset=");
    if (at == std::string::npos) {
        return {};
    }
    std::size_t from = at + 8;
    while (from < head.size() && (head[from] == '"' || head[from] == '\'')) {
        ++from;
    }
    std::size_t to = from;
    while (to < head.size()
        && (std::isalnum(static_cast<unsigned char>(head[to])) || head[to] == '-'
            || head[to] == '_')) {
        ++to;
    }
    return head.substr(from, to - from);
}

// State of one open table. Each nested table has its own, so the cell around it keeps its text and
// goes on collecting when the inner table is closed.
struct Table {
    int index = 0;
    long rows = 0;
    SheetRow row;
    bool inRow = false;
    bool inCell = false;
    std::string text;
    int span = 1;
};

class Tables {
public:
    explicit Tables(SheetVisitor& visitor)
        : m_visitor(visitor)
    {
    }

    void Start(std::string_view name, const xmlChar** attributes)
    {
        if (name == "table") {
            m_stack.push_back(Table {});
            m_stack.back().index = ++m_count;
            return;
        }
        if (name == "tr") {
            Table& t = top();
            // Closes a row whose end tag was left out; when none is open it does nothing. A cell
            // below does the same for the cell before it, and opens a row if it stands outside
            // one.
            endRow(t);
            t.inRow = true;
            return;
        }
        if (name == "td" || name == "th") {
            Table& t = top();
            if (!t.inRow) {
                t.inRow = true;
            }
            endCell(t);
            t.inCell = true;
            t.span = 1;
            for (const xmlChar** a = attributes; a && a[0]; a += 2) {
                if (lowered(reinterpret_cast<const char*>(a[0])) == "colspan" && a[1]) {
                    // Text that is no number gives 0, which the clamp makes 1, as it does for zero
                    // and negative spans. The upper bound limits how many cells one attribute can
                    // add.
                    const int span = std::atoi(reinterpret_cast<const char*>(a[1]));
                    t.span = std::clamp(span, 1, kMostSheetColumns);
                }
            }
            return;
        }
        if ((name == "br" || name == "p" || name == "div") && !m_stack.empty()
            && m_stack.back().inCell) {
            // Keeps words on separate lines apart: "Rent<br>May" reads "Rent May" and not
            // "RentMay". Surplus blanks go when the cell is closed.
            m_stack.back().text += ' ';
        }
    }

    void End(std::string_view name)
    {
        if (m_stack.empty()) {
            return;
        }
        Table& t = m_stack.back();
        if (name == "td" || name == "th") {
            endCell(t);
        } else if (name == "tr") {
            endRow(t);
        } else if (name == "table") {
            endRow(t);
            m_stack.pop_back();
        }
    }

    void Text(const char* text, int size)
    {
        if (m_stack.empty() || !m_stack.back().inCell) {
            return;
        }
        std::string& cell = m_stack.back().text;
        // The parser may deliver one cell in several pieces, so the limit is tested on the sum,
        // before the piece is added.
        if (cell.size() + static_cast<std::size_t>(size) > kLongestCell) {
            throw EStatementError(0,
                "table " + std::to_string(m_stack.back().index) + ", row "
                    + std::to_string(m_stack.back().rows + 1)
                    + ": a cell of more than 64 KB; no statement has one");
        }
        cell.append(text, static_cast<std::size_t>(size));
    }

    void Finish()
    {
        while (!m_stack.empty()) {
            endRow(m_stack.back());
            m_stack.pop_back();
        }
        if (m_begun) {
            m_visitor.EndSheet();
            m_begun = false;
        }
    }

private:
    Table& top()
    {
        if (m_stack.empty()) {
            // Rows outside any table: the parser's own repair keeps them.
            m_stack.push_back(Table {});
            m_stack.back().index = ++m_count;
        }
        return m_stack.back();
    }

    void endCell(Table& t)
    {
        if (!t.inCell) {
            return;
        }
        t.inCell = false;
        // A cell whose span would carry the row past the column limit is dropped with its text;
        // the row itself is kept.
        if (t.row.cells.size() + static_cast<std::size_t>(t.span)
            > static_cast<std::size_t>(kMostSheetColumns)) {
            t.text.clear();
            return;
        }
        SheetCell c;
        const std::string text = CollapseBlanks(t.text);
        if (!text.empty()) {
            c.kind = SheetCell::Kind::Text;
            c.text = text;
        }
        t.row.cells.push_back(std::move(c));
        // A span of 3 gives the text cell and two default ones, so the cells that follow keep
        // their column under the header.
        t.row.cells.resize(t.row.cells.size() + static_cast<std::size_t>(t.span - 1));
        t.text.clear();
    }

    void endRow(Table& t)
    {
        endCell(t);
        if (!t.inRow) {
            return;
        }
        t.inRow = false;
        // Rows without text are counted too, both here and towards the limit, though they are not
        // passed on. If the second of three rows is empty, the visitor gets numbers 1 and 3, and
        // messages point to the right row of the page.
        t.row.number = ++t.rows;
        if (t.rows > kMostSheetRows) {
            throw EStatementError(0,
                "table " + std::to_string(t.index) + " has more than "
                    + std::to_string(kMostSheetRows) + " rows, more than a statement has");
        }
        bool any = false;
        for (const auto& c : t.row.cells) {
            any = any || c.kind != SheetCell::Kind::Empty;
        }
        if (any) {
            // A sheet begins with the first row that has text, so tables used purely for layout
            // never become one. Sheets do not nest: a row of another table ends the current sheet,
            // and an outer table that goes on after an inner one begins a sheet under its own name
            // again.
            if (t.index != m_sheet) {
                if (m_begun) {
                    m_visitor.EndSheet();
                }
                m_sheet = t.index;
                m_begun = true;
                m_wanted = m_visitor.BeginSheet("table " + std::to_string(t.index));
            }
            if (m_wanted) {
                m_visitor.Row(t.row);
            }
        }
        t.row.cells.clear();
    }

    SheetVisitor& m_visitor;
    std::vector<Table> m_stack;
    int m_count = 0;
    // Zero stands for no sheet yet; it cannot match a table, as indexes start at 1.
    int m_sheet = 0;
    bool m_begun = false;
    bool m_wanted = false;
};

// libxml2 calls back through C; an exception thrown in a callback is kept
// and the parse stopped, then thrown again once the parser is left.
struct Parse {
    Tables tables;
    std::exception_ptr failure;
    htmlParserCtxtPtr context = nullptr;
};

template <typename F> void guarded(void* user, F f)
{
    auto* p = static_cast<Parse*>(user);
    // The parser may still make calls after it was told to stop. They are ignored, so the first
    // exception is the one kept and the tables are not touched again.
    if (p->failure) {
        return;
    }
    try {
        f(p->tables);
    } catch (...) {
        p->failure = std::current_exception();
        xmlStopParser(p->context);
    }
}

} // namespace

void ReadHtmlTables(StatementInput& input, const StatementOptions& options, SheetVisitor& visitor,
    std::vector<std::string>& notes)
{
    const std::string raw = ReadWholeStatement(input, kMostWorkbookBytes, "an HTML statement");
    const std::string declared = declaredCharset(raw);
    const bool utf8 = IsValidUtf8(raw);
    if (utf8 && options.encoding == StatementOptions::Encoding::Auto && !declared.empty()
        && declared != "utf-8" && declared != "utf8") {
        bool multibyte = false;
        // Pure ASCII reads the same under either charset, so a note is due only when some byte is
        // outside it.
        for (unsigned char c : raw) {
            if (c >= 0x80) {
                multibyte = true;
                break;
            }
        }
        if (multibyte) {
            notes.push_back(
                "the page declares " + declared + " but its bytes are UTF-8; read as UTF-8");
        }
    }
    // Every byte is made UTF-8 first, so the parser is told to take it so.
    const std::string bytes
        = TextToUtf8(raw, options.encoding, StatementOptions::Encoding::Windows1252);

    htmlSAXHandler sax;
    // Callbacks left null are skipped by the parser; with just the ones below set, no document
    // tree is built.
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = [](void* user, const xmlChar* name, const xmlChar** attributes) {
        guarded(user,
            [&](Tables& t) { t.Start(lowered(reinterpret_cast<const char*>(name)), attributes); });
    };
    sax.endElement = [](void* user, const xmlChar* name) {
        guarded(user, [&](Tables& t) { t.End(lowered(reinterpret_cast<const char*>(name))); });
    };
    sax.characters = [](void* user, const xmlChar* text, int size) {
        guarded(user, [&](Tables& t) { t.Text(reinterpret_cast<const char*>(text), size); });
    };
    sax.cdataBlock = sax.characters;

    Parse parse { Tables(visitor), nullptr, nullptr };
    // No bytes are passed yet, so the context is stored before the first callback, which needs it
    // to stop the parser.
    parse.context
        = htmlCreatePushParserCtxt(&sax, &parse, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (!parse.context) {
        throw EStatementError(0, "cannot be read (no HTML parser)");
    }
    std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxtPtr)> owned(
        parse.context, htmlFreeParserCtxt);
    // IGNORE_ENC matters most: the bytes are UTF-8 by now, and a charset declared in the page
    // would otherwise have them decoded a second time.
    htmlCtxtUseOptions(parse.context,
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
            | HTML_PARSE_IGNORE_ENC | HTML_PARSE_NOIMPLIED);
    // A page of 150,000 bytes goes in as 65,536, 65,536 and 18,928. The closing call with no data
    // makes the parser hand over what it still holds; it can run callbacks too, so the failure is
    // tested once more after it.
    for (std::size_t at = 0; at < bytes.size() && !parse.failure; at += kChunk) {
        const int n = static_cast<int>(std::min<std::size_t>(kChunk, bytes.size() - at));
        htmlParseChunk(parse.context, bytes.data() + at, n, 0);
    }
    if (!parse.failure) {
        htmlParseChunk(parse.context, nullptr, 0, 1);
    }
    if (parse.failure) {
        std::rethrow_exception(parse.failure);
    }
    // Reached only when nothing failed; after an exception the visitor gets no closing EndSheet.
    parse.tables.Finish();
}

} // namespace vandrel
