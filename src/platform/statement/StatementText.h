#pragma once

// The text rules the statement readers share: exact decimal amounts,
// encodings, blanks.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Utf8.h" // IsValidUtf8, which every reader checks a text with
#include "platform/locale/Currency.h"
#include "platform/statement/Statement.h"

namespace vandrel {

/// Reads a decimal amount ("-1234.56", "+0,5") straight into Currency:
/// optional sign, digits, one `decimalSeparator` and digits after it;
/// `groupSeparator` (when not 0) may stand between digits before it. On
/// failure returns nullopt and says why in `problem`: not a number, more
/// decimals than Currency's four (only zeros may follow them), or too large.
std::optional<Currency> ParseDecimalAmount(
    std::string_view text, char decimalSeparator, char groupSeparator, std::string& problem);

/// An amount written out exactly: "-1234.5", "0.01", two decimals at least.
std::string AmountText(Currency amount);

/// Bytes in a single-byte encoding as UTF-8; Latin-1 is read as Windows-1252,
/// which agrees with it on every printable character.
std::string SingleByteToUtf8(std::string_view bytes, StatementOptions::Encoding encoding);

/// The bytes as UTF-8: kept when they are valid UTF-8 (and the encoding is
/// not forced), else read in `fallback`.
std::string TextToUtf8(std::string_view bytes, StatementOptions::Encoding encoding,
    StatementOptions::Encoding fallback);

/// The encoding a file's own declaration names ("UTF-8", "ISO-8859-1",
/// "windows-1252", OFX's CHARSET "1252", "IBM850"), any case; nullopt for
/// one the readers do not know.
std::optional<StatementOptions::Encoding> EncodingNamed(std::string_view name);

/// The encoding a statement's text is read in, and why when that is not
/// what the file declares.
struct TextEncoding {
    StatementOptions::Encoding encoding = StatementOptions::Encoding::Windows1252;
    /// Empty, or "it declares CHARSET:1252, but its text is UTF-8: read as
    /// UTF-8", for a note to the user.
    std::string note;
};

/// How to read a statement's text: as `asked` when the user named an
/// encoding; else as UTF-8 when `sample` (the file's first bytes, possibly
/// cut inside a character at its end) is valid UTF-8 holding multi-byte
/// characters, whatever the file declares, since no single-byte text of
/// Spanish looks like that; else as `declared` (`declaredAs` being how the
/// file says it, "CHARSET:1252", "charset=iso-8859-1"); else `fallback`.
TextEncoding ChooseTextEncoding(std::string_view sample, StatementOptions::Encoding asked,
    std::optional<StatementOptions::Encoding> declared, std::string_view declaredAs,
    StatementOptions::Encoding fallback);

/// The encoding a sample of Spanish text that is not UTF-8 is most likely
/// in: CP850 when its bytes fall where CP850 keeps its accented letters,
/// else Windows-1252.
StatementOptions::Encoding GuessSingleByteEncoding(std::string_view sample);

/// Blanks (spaces, tabs, line breaks, no-break spaces) collapsed to single
/// spaces, none at either end.
std::string CollapseBlanks(std::string_view text);

/// Appends `bytes` as UTF-8 (as TextToUtf8 reads them) to `out`, blanks
/// collapsed and a single space between it and what `out` held.
void AppendText(std::string& out, std::string_view bytes, StatementOptions::Encoding encoding,
    StatementOptions::Encoding fallback);

/// Pieces joined by single spaces, empty ones left out, blanks collapsed.
std::string JoinTexts(std::initializer_list<std::string_view> pieces);

} // namespace vandrel
