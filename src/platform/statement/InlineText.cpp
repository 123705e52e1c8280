/*
 * Copies a sheet's XML from a libxml2 pull reader to an in-memory writer, turning inline-text
 * cells into shared-string cells on the way. Run drives the loop and closes ordinary elements;
 * element writes a start tag with its attributes and, for an inline cell, has cellText read on to
 * the cell's end, then closes the cell itself. Reader position is the state they share, so each
 * must leave it where the next expects it. Numbering goes on from the size of `texts`, so one
 * vector can serve several sheets.
 */
#include "platform/statement/InlineText.h"

#include <string_view>

#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

namespace vandrel {

namespace {

// The view points into memory the reader owns, so use it before the reader moves on.
std::string_view nodeText(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

class XmlCopy {
public:
    explicit XmlCopy(const std::string& sheet)
        : m_reader(xmlReaderForMemory(sheet.data(), static_cast<int>(sheet.size()), nullptr,
            nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING))
        , m_buffer(xmlBufferCreate())
        , m_writer(m_buffer ? xmlNewTextWriterMemory(m_buffer, 0) : nullptr)
    {
    }
    ~XmlCopy()
    {
        // The writer goes before the buffer, since freeing it flushes what is pending into that
        // buffer.
        if (m_writer) {
            xmlFreeTextWriter(m_writer);
        }
        if (m_buffer) {
            xmlBufferFree(m_buffer);
        }
        if (m_reader) {
            xmlFreeTextReader(m_reader);
        }
    }
    XmlCopy(const XmlCopy&) = delete;
    XmlCopy& operator=(const XmlCopy&) = delete;

    // The sheet again, each inline cell's text appended to `texts`; empty
    // when it is not well-formed XML.
    std::string Run(std::vector<std::string>& texts)
    {
        // A null reader needs no check here: its first read returns -1, which ends in the empty
        // result below.
        if (!m_writer || xmlTextWriterStartDocument(m_writer, "1.0", "UTF-8", nullptr) < 0) {
            return {};
        }
        int read = 0;
        while ((read = xmlTextReaderRead(m_reader)) == 1) {
            switch (xmlTextReaderNodeType(m_reader)) {
            case XML_READER_TYPE_ELEMENT:
                element(texts);
                break;
            case XML_READER_TYPE_END_ELEMENT:
                xmlTextWriterFullEndElement(m_writer);
                break;
            case XML_READER_TYPE_TEXT:
            // CDATA comes out as ordinary escaped text: a<b inside it is written as a&lt;b.
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                xmlTextWriterWriteString(m_writer, xmlTextReaderConstValue(m_reader));
                break;
            case XML_READER_TYPE_DOCUMENT_TYPE:
            case XML_READER_TYPE_ENTITY_REFERENCE:
                // Entities are how a small file says gigabytes; no sheet has one.
                return {};
            default:
                break;
            }
        }
        // Ending the document also flushes the writer, so it has to happen before the buffer's
        // content is taken.
        if (read < 0 || xmlTextWriterEndDocument(m_writer) < 0) {
            return {};
        }
        return std::string(reinterpret_cast<const char*>(xmlBufferContent(m_buffer)),
            static_cast<std::size_t>(xmlBufferLength(m_buffer)));
    }

private:
    void element(std::vector<std::string>& texts)
    {
        // Asked before the attributes are visited, because on an attribute the reader answers no.
        const bool empty = xmlTextReaderIsEmptyElement(m_reader) == 1;
        const bool cell = nodeText(xmlTextReaderConstLocalName(m_reader)) == "c";
        xmlTextWriterStartElement(m_writer, xmlTextReaderConstName(m_reader));
        bool inlineText = false;
        while (xmlTextReaderMoveToNextAttribute(m_reader) == 1) {
            const std::string_view name = nodeText(xmlTextReaderConstLocalName(m_reader));
            const std::string_view value = nodeText(xmlTextReaderConstValue(m_reader));
            if (cell && !empty && name == "t" && value == "inlineStr") {
                inlineText = true;
                xmlTextWriterWriteAttribute(m_writer, BAD_CAST "t", BAD_CAST "s");
                continue;
            }
            xmlTextWriterWriteAttribute(
                m_writer, xmlTextReaderConstName(m_reader), xmlTextReaderConstValue(m_reader));
        }
        // Back on the element, cellText measures the cell's own depth. An attribute counts one
        // level deeper, and from there the cell's children would already end its loop.
        xmlTextReaderMoveToElement(m_reader);
        if (inlineText) {
            // Numbered before the text is appended: with 3 texts held, the cell gets 1073741824 +
            // 3 = 1073741827, and its text lands at index 3.
            const std::string number = std::to_string(kFirstInlineText + texts.size());
            texts.push_back(cellText());
            xmlTextWriterWriteElement(m_writer, BAD_CAST "v", BAD_CAST number.c_str());
        }
        // Run gets no end event for either kind: an empty element has none, and cellText has
        // already read past an inline cell's.
        if (empty || inlineText) {
            xmlTextWriterFullEndElement(m_writer);
        }
    }

    // The text of the cell the reader stands on, its runs joined, their
    // phonetic readings left out; leaves the reader on the cell's end.
    std::string cellText()
    {
        const int depth = xmlTextReaderDepth(m_reader);
        std::string text;
        int inText = 0;
        int phonetic = -1; // the depth of a phonetic reading passed over
        while (xmlTextReaderRead(m_reader) == 1 && xmlTextReaderDepth(m_reader) > depth) {
            const int type = xmlTextReaderNodeType(m_reader);
            const int at = xmlTextReaderDepth(m_reader);
            const std::string_view name = nodeText(xmlTextReaderConstLocalName(m_reader));
            const bool opens
                = type == XML_READER_TYPE_ELEMENT && xmlTextReaderIsEmptyElement(m_reader) != 1;
            // Inside a phonetic reading all nodes are skipped until the end tag at its own depth,
            // so a <t> within it adds nothing.
            if (phonetic >= 0) {
                phonetic = type == XML_READER_TYPE_END_ELEMENT && at == phonetic ? -1 : phonetic;
            } else if (opens && name == "rPh") {
                phonetic = at;
            } else if (opens && name == "t") {
                ++inText;
            } else if (type == XML_READER_TYPE_END_ELEMENT && name == "t" && inText > 0) {
                --inText;
            } else if (inText > 0
                && (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA
                    || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)) {
                text += nodeText(xmlTextReaderConstValue(m_reader));
            }
        }
        return text;
    }

    xmlTextReaderPtr m_reader;
    // Declared before m_writer because members are initialised in this order and the writer is
    // made on the buffer.
    xmlBufferPtr m_buffer;
    xmlTextWriterPtr m_writer;
};

} // namespace

std::string SheetWithSharedText(const std::string& sheet, std::vector<std::string>& texts)
{
    return XmlCopy(sheet).Run(texts);
}

} // namespace vandrel
