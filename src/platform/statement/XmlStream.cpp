#include "platform/statement/XmlStream.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include "platform/statement/Statement.h"

namespace vandrel {

namespace {

constexpr std::size_t kChunk = 1 << 16;
// No statement has an element, a tag or a text anywhere near this.
constexpr std::size_t kLongestToken = 1 << 20;
constexpr int kDeepest = 64;

} // namespace

struct XmlStream::Impl {
    StatementInput& input;
    QXmlStreamReader reader;
    std::size_t pending = 0; ///< bytes fed since the last whole token
    bool ended = false;
    bool rootClosed = false;
    bool clearText = false;
    std::string attributesOf;
    QXmlStreamAttributes attributes;
};

XmlStream::XmlStream(StatementInput& input)
    : m_impl(new Impl { input, {}, 0, false, false, false, {}, {} })
{
    m_impl->reader.setNamespaceProcessing(true);
}

XmlStream::~XmlStream() = default;

long XmlStream::Line() const
{
    return static_cast<long>(m_impl->reader.lineNumber());
}

std::string XmlStream::Attribute(const char* name) const
{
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
            m_text.clear();
            m_impl->attributes = r.attributes();
            return Event::Start;
        case QXmlStreamReader::EndElement:
            m_impl->rootClosed = --m_depth == 0;
            m_name = r.name().toString().toStdString();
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
