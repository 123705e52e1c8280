#include "platform/shell/TerminalText.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

#include <unistd.h>

namespace vandrel {

namespace {

int terminalIndex()
{
    static const int index = std::ios_base::xalloc();
    return index;
}

void appendByte(std::string& out, unsigned char byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

void appendCodePoint(std::string& out, char32_t cp)
{
    char text[12];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    out += text;
}

bool shownAsCodePoint(char32_t cp)
{
    return (cp >= 0x80 && cp <= 0x9f) || cp == 0x61c || cp == 0x200e || cp == 0x200f
        || (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at the start of `text` and
// its code point, or 0 when it is not one.
std::size_t decode(std::string_view text, char32_t& cp)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(0);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        cp = lead & 0x1f;
        min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        cp = lead & 0x0f;
        min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(i) & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0;
    }
    return length;
}

} // namespace

void SetShownOnTerminal(std::ostream& stream, bool terminal)
{
    stream.iword(terminalIndex()) = terminal ? 1 : 0;
}

bool ShownOnTerminal(std::ostream& stream)
{
    return stream.iword(terminalIndex()) != 0;
}

bool IsTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

std::string TerminalSafe(std::string_view text, bool keepNewlines)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        if (byte < 0x80) {
            if ((byte < 0x20 && !(keepNewlines && byte == '\n')) || byte == 0x7f) {
                appendByte(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            text.remove_prefix(1);
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = decode(text, cp);
        if (length == 0) {
            appendByte(out, byte);
            text.remove_prefix(1);
        } else {
            if (shownAsCodePoint(cp)) {
                appendCodePoint(out, cp);
            } else {
                out.append(text.substr(0, length));
            }
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string ShownText(std::ostream& stream, std::string_view text)
{
    return ShownOnTerminal(stream) ? TerminalSafe(text) : std::string(text);
}

std::string ShownLines(std::ostream& stream, std::string_view text)
{
    return ShownOnTerminal(stream) ? TerminalSafe(text, true) : std::string(text);
}

} // namespace vandrel
