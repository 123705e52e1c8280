#pragma once

#include <memory>
#include <string>

#include "platform/statement/StatementInput.h"

namespace vandrel {

/// An XML document read element by element from a statement, through Qt's
/// stream reader, fed in chunks so that nothing is held whole. Bounded: an
/// element's text, a tag or a nesting deeper than any statement needs is
/// refused with its line, whatever the input; so is a document type
/// declaration, which no statement has and whose entities could grow a
/// small file into gigabytes of text. The encoding is the one the XML
/// declaration names (UTF-8 without one), unless the bytes are UTF-8
/// whatever it says (see ChooseTextEncoding).
class XmlStream {
public:
    explicit XmlStream(StatementInput& input);
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    enum class Event {
        Start, ///< an element begins: Name(), Line()
        End, ///< an element ends: Name(), Text() its own text (UTF-8)
        Done, ///< the document ended
    };
    /// The next element boundary. Throws EStatementError with the line on
    /// XML that is not well-formed or too large.
    Event Next();

    /// The element's local name (its namespace left out).
    const std::string& Name() const { return m_name; }
    /// At Start, the element's namespace; empty when it has none.
    const std::string& Namespace() const { return m_namespace; }
    /// At End, the text directly inside the element, blanks as written.
    const std::string& Text() const { return m_text; }
    /// The value of an attribute of the element Start gave; empty when absent.
    std::string Attribute(const char* name) const;
    long Line() const;
    /// How deep the element is, the root being 1.
    int Depth() const { return m_depth; }
    /// Empty, or why the text is not read in the encoding the declaration
    /// names, for a note to the user.
    const std::string& EncodingNote() const { return m_encodingNote; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_name;
    std::string m_namespace;
    std::string m_text;
    std::string m_encodingNote;
    int m_depth = 0;
};

} // namespace vandrel
