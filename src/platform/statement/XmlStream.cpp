/*
 * Turns a statement's bytes into element events: Next() asks Qt's reader for tokens and feeds it
 * another chunk from the input whenever it runs dry. Start and End are handed to the caller, while
 * character data only gathers in m_text until an End delivers it. Names, text and attributes live
 * in the stream and are overwritten as it advances, so a caller copies what it needs before the
 * next call. The first chunk passes through utf8WhateverDeclared before the reader sees it, since
 * the declared encoding governs how everything after it is decoded.
 */
#include "platform/statement/XmlStream.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include "platform/statement/Statement.h"
#include "platform/statement/StatementText.h"

namespace vandrel {

namespace {

constexpr std::size_t kChunk = 1 << 16;
// No statement has an element, a tag or a text anywhere near this.
constexpr std::size_t kLongestToken = 1 << 20;
constexpr int kDeepest = 64;

// The first bytes of a document with the encoding its declaration names
// made UTF-8 when the bytes are UTF-8 whatever it says; the note on that,
// or an empty one.
std::string utf8WhateverDeclared(std::string& head)
{
    const std::size_t start = head.find("<?xml");
    const std::size_t end = head.find("?>", start);
    // Only blanks or the bytes of a UTF-8 byte order mark may precede the declaration; otherwise
    // the head stays untouched.
    if (start == std::string::npos || end == std::string::npos
        || head.find_first_not_of(" \t\r\n\xEF\xBB\xBF") != start) {
        return {};
    }
    const std::size_t at = head.find("encoding", start);
    // In `<?xml version="1.0" encoding="ISO-8859-1"?>` the name's quotes are at 29 and 40, so
    // substr(30, 10) takes ISO-8859-1. Searching for the same quote character that opened the name
    // lets either style work.
    const std::size_t quote = at < end ? head.find_first_of("\"'", at) : std::string::npos;
    const std::size_t closing = quote < end ? head.find(head[quote], quote + 1) : std::string::npos;
    if (closing == std::string::npos || closing > end) {
        return {};
    }
    const std::string name = head.substr(quote + 1, closing - quote - 1);
    const TextEncoding text = ChooseTextEncoding(head, StatementOptions::Encoding::Auto,
        EncodingNamed(name), "encoding=\"" + name + "\"", StatementOptions::Encoding::Utf8);
    // The new name may differ in length, so the caller must take the size from head afterwards,
    // not from what it read.
    if (!text.note.empty()) {
        head.replace(quote + 1, name.size(), "UTF-8");
    }
    return text.note;
}

} // namespace

struct XmlStream::Impl {
    // Held by reference: the input must outlive the stream.
    StatementInput& input;
    QXmlStreamReader reader;
    std::size_t pending = 0; ///< bytes fed since the last whole token
    bool ended = false;
    bool rootClosed = false;
    bool clearText = false;
    bool fed = false; ///< the first bytes were given to the reader
    std::string attributesOf;
    QXmlStreamAttributes attributes;
};

// The initialisers follow the order of Impl's fields; a field added or moved there must be matched
// here.
XmlStream::XmlStream(StatementInput& input)
    : m_impl(new Impl { input, {}, 0, false, false, false, false, {}, {} })
{
    m_impl->reader.setNamespaceProcessing(true);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
XmlStream::~XmlStream() = default;

long XmlStream::Line() const
{
    return static_cast<long>(m_impl->reader.lineNumber());
}

std::string XmlStream::Attribute(const char* name) const
{
    // Compares local names, so `r:id` is found as "id", and the first match wins.
    for (const auto& a : m_impl->attributes) {
        if (a.name() == QLatin1String(name)) {
            return a.value().toString().toStdString();
        }
    }
    return {};
}

XmlStream::Event XmlStream::Next()
{
    QXmlStreamReader& r = m_impl->reader;
    if (m_impl->clearText) {
        // A parent's text is what stands between its children's tags.
        m_text.clear();
        m_impl->clearText = false;
    }
    while (true) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::Invalid) {
            // A premature end only means the reader needs more bytes; after addData it resumes
            // where it stopped. Other errors are final.
            if (r.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                throw EStatementError(
                    Line(), "not well-formed XML: " + r.errorString().toStdString());
            }
            if (m_impl->ended) {
                if (m_impl->rootClosed) {
                    return Event::Done;
                }
                throw EStatementError(Line(), "the XML ends before its last element is closed");
            }
            // Checked before each read, so an unfinished token can pass the limit by up to one
            // chunk.
            if (m_impl->pending > kLongestToken) {
                throw EStatementError(Line(),
                    "an XML element or text of more than " + std::to_string(kLongestToken >> 20)
                        + " MB; no statement holds one");
            }
            char chunk[kChunk];
            const std::size_t n = m_impl->input.Read(chunk, sizeof chunk);
            if (n == 0) {
                m_impl->ended = true;
                continue;
            }
            m_impl->pending += n;
            if (!m_impl->fed) {
                m_impl->fed = true;
                std::string head(chunk, n);
                m_encodingNote = utf8WhateverDeclared(head);
                r.addData(QByteArray(head.data(), static_cast<qsizetype>(head.size())));
                continue;
            }
            r.addData(QByteArray(chunk, static_cast<qsizetype>(n)));
            continue;
        }
        m_impl->pending = 0;
        switch (token) {
        case QXmlStreamReader::StartElement:
            if (++m_depth > kDeepest) {
                throw EStatementError(Line(), "XML nested deeper than any statement is");
            }
            m_name = r.name().toString().toStdString();
            m_namespace = r.namespaceUri().toString().toStdString();
            // Text a parent had before this child is dropped too: in `<a>x<b>y</b>z</a>`, b ends
            // with "y" and a with "z".
            m_text.clear();
            m_impl->attributes = r.attributes();
            return Event::Start;
        case QXmlStreamReader::EndElement:
            // The depth falls before End is returned, so Depth() is then the parent's, 0 for the
            // root.
            m_impl->rootClosed = --m_depth == 0;
            m_name = r.name().toString().toStdString();
            // Clearing waits for the next call, so that Text() can still be read after End.
            m_impl->clearText = true;
            return Event::End;
        case QXmlStreamReader::Characters:
            if (m_text.size() > kLongestToken) {
                throw EStatementError(Line(),
                    "an XML text of more than " + std::to_string(kLongestToken >> 20)
                        + " MB; no statement holds one");
            }
            m_text += r.text().toString().toStdString();
            break;
        case QXmlStreamReader::DTD:
            throw EStatementError(Line(),
                "a document type declaration (<!DOCTYPE>), which no statement has; its "
                "entities are not expanded");
        case QXmlStreamReader::EndDocument:
            return Event::Done;
        default:
            break;
        }
    }
}

} // namespace vandrel
