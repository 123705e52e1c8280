/*
 * Decides per output stream whether text is written as it is or with its control characters
 * spelled out. A flag kept inside each stream records whether it ends at a terminal; the two Shown
 * functions read it and pass the text through TerminalSafe only when it is set. The flag has to be
 * set before the first text goes out.
 */
#include "platform/shell/TerminalText.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

#include <unistd.h>

#include "platform/base/Utf8.h"

namespace vandrel {

namespace {

int terminalIndex()
{
    // One slot number serves all streams; a slot nobody has written reads as 0, hence not a
    // terminal.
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
    // These arrive as valid UTF-8 of two or three bytes, so the test on single bytes below 0x80
    // does not catch them.
    return (cp >= 0x80 && cp <= 0x9f) || cp == 0x61c || cp == 0x200e || cp == 0x200f
        || (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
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
        const std::size_t length = Utf8Sequence(text, cp);
        if (length == 0) {
            // Only one byte is given up, so a valid character right after a broken one is still
            // recognized.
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
