/*
 * Collects what an ODS file says about its cells' display: the decimals shown by number and
 * currency cells, the values of currency cells, and how often rows with values repeat. Both XML
 * parts go through the same walk, styles.xml first, and the style maps are kept between them, so
 * cells in content.xml can use styles from either. While reading, m_row and m_column follow the
 * position by adding up repeat counts. Each cell's style is resolved when the cell is met, so its
 * styles must have been read by then.
 */
#include "platform/statement/OdsLayout.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <libxml/xmlreader.h>

#include "platform/statement/SheetCells.h"

namespace vandrel {

namespace {

std::string_view nodeText(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Elements are matched by namespace and local name, so the prefixes a document picks don't matter.
const char* const kOdsTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
const char* const kOdsOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
const char* const kOdsStyle = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
const char* const kOdsNumber = "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0";

class OdsLayout {
public:
    /// The styles of styles.xml and content.xml, then content.xml's sheets.
    std::vector<OdsSheet> Read(const std::string& styles, const std::string& content)
    {
        walk(styles);
        walk(content);
        return std::move(m_sheets);
    }

private:
    // An absent attribute and an empty one both give an empty string. libxml2 hands over an
    // allocated copy, which is freed here.
    std::string attribute(const char* name, const char* ns)
    {
        xmlChar* v = xmlTextReaderGetAttributeNs(m_reader, BAD_CAST name, BAD_CAST ns);
        std::string value = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return value;
    }
    // An absent count means 1. Zero, negative or unreadable counts are raised to 1, and large ones
    // are capped at 16777216.
    long repeated(const char* name)
    {
        const std::string n = attribute(name, kOdsTable);
        const long times = n.empty() ? 1 : std::strtol(n.c_str(), nullptr, 10);
        return std::clamp(times, 1L, 1L << 24);
    }

    // The decimals a cell style's data style shows, through its parents;
    // -1 when none says.
    int decimalsOf(const std::string& style, int depth = 0) const
    {
        const auto cell = m_cellStyles.find(style);
        // The depth limit ends the search when styles name each other as parents in a circle.
        if (cell == m_cellStyles.end() || depth > 8) {
            return -1;
        }
        // A style with its own data style settles the matter: if that one has no decimals noted,
        // the parents are not asked.
        if (!cell->second.first.empty()) {
            const auto data = m_dataStyles.find(cell->second.first);
            return data == m_dataStyles.end() ? -1 : data->second;
        }
        return decimalsOf(cell->second.second, depth + 1);
    }

    void walk(const std::string& xml)
    {
        // XML_PARSE_HUGE lifts the parser's built-in size limits, which a large sheet can pass.
        m_reader = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
        if (!m_reader) {
            return;
        }
        std::string dataStyle; // the data style being read, for its decimals
        // Malformed XML ends the loop like the end of the document does, and what was gathered up
        // to there is kept.
        while (xmlTextReaderRead(m_reader) == 1) {
            const int type = xmlTextReaderNodeType(m_reader);
            const std::string_view name = nodeText(xmlTextReaderConstLocalName(m_reader));
            const std::string_view ns = nodeText(xmlTextReaderConstNamespaceUri(m_reader));
            if (type == XML_READER_TYPE_END_ELEMENT) {
                if (ns == kOdsTable && name == "table-row" && m_inRow) {
                    endRow();
                }
                continue;
            }
            if (type != XML_READER_TYPE_ELEMENT) {
                continue;
            }
            const bool empty = xmlTextReaderIsEmptyElement(m_reader) == 1;
            if (ns == kOdsNumber && (name == "number-style" || name == "currency-style")) {
                dataStyle = attribute("name", kOdsStyle);
            } else if (ns == kOdsNumber && name == "percentage-style") {
                // A share shows the value a hundred times: no cents of it.
                dataStyle.clear();
            } else if (ns == kOdsNumber && name == "number" && !dataStyle.empty()) {
                const std::string places = attribute("decimal-places", kOdsNumber);
                // Without stated places nothing is recorded, so decimalsOf gives -1 for the style
                // rather than 0.
                if (!places.empty()) {
                    m_dataStyles[dataStyle] = std::clamp(
                        static_cast<int>(std::strtol(places.c_str(), nullptr, 10)), 0, 20);
                }
            } else if (ns == kOdsStyle && name == "style"
                && attribute("family", kOdsStyle) == "table-cell") {
                m_cellStyles[attribute("name", kOdsStyle)]
                    = { attribute("data-style-name", kOdsStyle),
                          attribute("parent-style-name", kOdsStyle) };
            } else if (ns == kOdsTable && name == "table" && xmlTextReaderDepth(m_reader) <= 4) {
                m_sheets.emplace_back();
                m_row = 0;
                m_columnStyles.clear();
            } else if (ns == kOdsTable && name == "table-column" && !m_sheets.empty()) {
                const std::string style = attribute("default-cell-style-name", kOdsTable);
                // One entry per column, so cell can look a style up by index: a run of 3 and then
                // a single column fill indexes 0 to 2 and 3. The cap keeps a run to the sheet's
                // far edge from filling memory.
                for (long n = repeated("number-columns-repeated");
                     n > 0 && m_columnStyles.size() < static_cast<std::size_t>(kMostSheetColumns);
                     --n) {
                    m_columnStyles.push_back(style);
                }
            } else if (ns == kOdsTable && name == "table-row" && !m_sheets.empty()) {
                if (m_inRow) {
                    endRow();
                }
                m_inRow = true;
                m_copies = repeated("number-rows-repeated") - 1;
                m_rowStyle = attribute("default-cell-style-name", kOdsTable);
                m_column = 0;
                // A self-closing row has no end event, so it is ended at once to move m_row past
                // it.
                if (empty) {
                    endRow();
                }
            } else if (ns == kOdsTable && (name == "table-cell" || name == "covered-table-cell")
                && m_inRow) {
                cell();
            }
        }
        // Input cut off inside a row leaves it open; ending it here keeps m_inRow from carrying
        // over into the next walk.
        if (m_inRow) {
            endRow();
        }
        xmlFreeTextReader(m_reader);
        m_reader = nullptr;
    }

    void cell()
    {
        const long times = repeated("number-columns-repeated");
        const std::string type = attribute("value-type", kOdsOffice);
        if (!type.empty()) {
            m_valued = true;
        }
        if (type == "float" || type == "currency") {
            double value = 0;
            const std::string text = attribute("value", kOdsOffice);
            // from_chars ignores the locale, so the decimal point is read the same everywhere.
            const bool read
                = std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
            std::string style = attribute("style-name", kOdsTable);
            if (style.empty()) {
                style = m_rowStyle;
            }
            // A cell at column 2 repeated 3 times fills columns 2, 3 and 4, and m_column moves on
            // to 5. Entries stop at the column limit, though the position still advances by the
            // full count.
            for (long k = 0; k < times && m_column + k < kMostSheetColumns; ++k) {
                const std::size_t c = static_cast<std::size_t>(m_column + k);
                // The cell's own style comes first, then the row's default, then the default of
                // its column.
                const std::string& own = !style.empty() ? style
                    : c < m_columnStyles.size()         ? m_columnStyles[c]
                                                        : style;
                if (const int d = decimalsOf(own); d >= 0) {
                    m_sheets.back().decimals[{ m_row, static_cast<int>(c) }] = d;
                }
                if (type == "currency" && read) {
                    m_sheets.back().currencies[{ m_row, static_cast<int>(c) }] = value;
                }
            }
        }
        m_column += times;
    }

    void endRow()
    {
        // Only rows with a typed cell are noted, under the first row of the run. Row 4 repeated 3
        // times stores 2 extra copies at 4, and the next row is 7. Empty runs still move the
        // position.
        if (m_valued && m_copies > 0) {
            m_sheets.back().repeats[m_row] = m_copies;
        }
        m_row += m_copies + 1;
        m_copies = 0;
        m_valued = false;
        m_inRow = false;
    }

    xmlTextReaderPtr m_reader = nullptr;
    std::map<std::string, int> m_dataStyles; ///< by name: the decimals shown
    /// Cell styles by name: their data style and their parent.
    std::map<std::string, std::pair<std::string, std::string>> m_cellStyles;
    std::vector<OdsSheet> m_sheets;
    std::vector<std::string> m_columnStyles; ///< the current sheet's, by column
    std::string m_rowStyle;
    long m_row = 0;
    long m_column = 0;
    // The copies beyond the row itself, so 0 for a row that isn't repeated.
    long m_copies = 0;
    bool m_valued = false;
    bool m_inRow = false;
};

} // namespace

std::vector<OdsSheet> ReadOdsLayout(const std::string& styles, const std::string& content)
{
    return OdsLayout().Read(styles, content);
}

} // namespace vandrel
