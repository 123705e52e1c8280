#pragma once

// Text taken from a file or a ledger, on its way to a terminal. A name or a
// text of a statement may hold escape sequences that would change the
// terminal's title, clear its screen or colour what follows; on a terminal
// they are shown as characters instead, while a file or a pipe gets the
// exact bytes.

#include <iosfwd>
#include <string>
#include <string_view>

namespace vandrel {

/// Notes whether what goes into `stream` is shown on a terminal. Streams
/// start as not shown on one.
void SetShownOnTerminal(std::ostream& stream, bool terminal);
bool ShownOnTerminal(std::ostream& stream);

/// Whether the file descriptor is a terminal.
bool IsTerminal(int fd);

/// `text` with every control character written out: bytes below 0x20, 0x7f
/// and bytes that are not UTF-8 as \xHH ("\x1b"), the C1 controls and the
/// characters that reorder or split lines (U+0080..U+009F, U+061C,
/// U+200E, U+200F, U+2028..U+202E, U+2066..U+2069) as U+HHHH ("U+009B").
/// With `keepNewlines`, a '\n' stays a line end. Everything else is kept.
std::string TerminalSafe(std::string_view text, bool keepNewlines = false);

/// What to write of `text` into `stream`: TerminalSafe(text) when the stream
/// is shown on a terminal, otherwise `text` exactly. Everything the tool
/// prints from a file or a ledger goes through here.
std::string ShownText(std::ostream& stream, std::string_view text);

/// As ShownText, for text of several lines whose line ends are kept.
std::string ShownLines(std::ostream& stream, std::string_view text);

} // namespace vandrel
