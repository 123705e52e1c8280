/*
 * Turns the raw bytes of a statement into values and clean UTF-8. Amounts go between text and a
 * 64-bit count of ten-thousandths, and a refusal comes back as nullopt with its reason in
 * `problem`. For text, an encoding is settled from what was asked, what the bytes show and what
 * was declared, or guessed by counting letters; the converters then take it as an argument.
 * Joining comes last, since blanks are recognised in their UTF-8 form. Nothing is remembered
 * between calls except two code page tables built on first use.
 */
#include "platform/statement/StatementText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "platform/db/ParadoxTable.h"

namespace vandrel {

namespace {

// Three digits and no fourth: what stands after a thousands separator.
bool groupFollows(std::string_view rest)
{
    // A position past the end counts as no digit, so "234" at the end of the text passes while
    // "23" and "2345" fail.
    auto digit = [&](std::size_t i) { return i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; };
    return digit(0) && digit(1) && digit(2) && !digit(3);
}

} // namespace

// The caller says which marks to expect; a groupSeparator of 0 means none is accepted. With ','
// for decimals and '.' for groups, "1.234,50" gathers 123450 with two decimals, then is scaled by
// 100 to 12345000. "5," and ",5" are read, but text without a digit is refused.
std::optional<Currency> ParseDecimalAmount(
    std::string_view text, char decimalSeparator, char groupSeparator, std::string& problem)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    std::size_t end = text.size();
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    const std::string_view shown = text.substr(i, end - i);
    problem.clear();
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude in ten-thousandths, built digit by digit: never a double.
    std::uint64_t units = 0;
    // The limit is the largest positive value for both signs, so negating the result at the end
    // cannot overflow.
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(INT64_MAX);
    int digits = 0;
    int decimals = -1;
    bool lastWasDigit = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            lastWasDigit = true;
            ++digits;
            // From the fifth decimal on only zeros pass, and they are dropped without touching
            // units: "1,50000" equals "1,50", while "1,50001" is refused rather than rounded.
            if (decimals >= 0 && ++decimals > 4) {
                if (c != '0') {
                    problem = "'" + std::string(shown)
                        + "' has more decimals than an amount keeps (four)";
                    return std::nullopt;
                }
                continue;
            }
            // Tested before multiplying, because unsigned arithmetic would wrap silently: units *
            // 10 + digit stays within the limit exactly when this is false.
            if (units > (kLimit - static_cast<std::uint64_t>(c - '0')) / 10) {
                problem = "'" + std::string(shown) + "' is too large for an amount";
                return std::nullopt;
            }
            units = units * 10 + static_cast<std::uint64_t>(c - '0');
        } else if (c == decimalSeparator && decimals < 0) {
            decimals = 0;
            lastWasDigit = false;
        } else if (groupSeparator != 0 && c == groupSeparator && decimals < 0 && lastWasDigit
            && groupFollows(text.substr(i + 1, end - i - 1))) {
            lastWasDigit = false;
        } else {
            // Clearing the count sends a stray character, a second decimal mark or a misplaced
            // separator to the same refusal as text with no digits.
            digits = 0;
            break;
        }
    }
    if (digits == 0) {
        problem = "'" + std::string(shown) + "' is not an amount";
        return std::nullopt;
    }
    // Brings the number to four decimals: "12" is multiplied by ten four times, giving 120000. A
    // number that fitted as typed can still overflow here, hence the second check.
    for (int d = std::max(decimals, 0); d < 4; ++d) {
        if (units > kLimit / 10) {
            problem = "'" + std::string(shown) + "' is too large for an amount";
            return std::nullopt;
        }
        units *= 10;
    }
    const auto value = static_cast<std::int64_t>(units);
    return Currency { negative ? -value : value };
}

// Writes '.' as the decimal mark, no thousands separator and two to four decimals: 12345000 gives
// "1234.50" and -500 gives "-0.05".
std::string AmountText(Currency amount)
{
    const bool negative = amount.value < 0;
    // Negated as unsigned, since the lowest 64-bit value has no positive counterpart in the signed
    // type.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(amount.value)
                                             : static_cast<std::uint64_t>(amount.value);
    std::string fraction = std::to_string(magnitude % 10000);
    // Restores the leading zeros to_string drops: a remainder of 500 must read "0500", or 0.05
    // would come out as 0.50.
    fraction.insert(0, 4 - fraction.size(), '0');
    while (fraction.size() > 2 && fraction.back() == '0') {
        fraction.pop_back();
    }
    return (negative ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

// Everything but Cp850 is read as Windows-1252, Latin1 included; the two differ only at 0x80 to
// 0x9F, where Latin-1 has control codes.
std::string SingleByteToUtf8(std::string_view bytes, StatementOptions::Encoding encoding)
{
    static const CodePageText windows1252(1252);
    static const CodePageText cp850(850);
    return (encoding == StatementOptions::Encoding::Cp850 ? cp850 : windows1252).ToUtf8(bytes);
}

// Bytes below 0x80 mean the same in all these encodings and are copied unchanged. Under Auto each
// call decides for its own bytes, and `fallback` serves only those that are not valid UTF-8.
std::string TextToUtf8(std::string_view bytes, StatementOptions::Encoding encoding,
    StatementOptions::Encoding fallback)
{
    using E = StatementOptions::Encoding;
    bool plain = true;
    for (char c : bytes) {
        plain = plain && static_cast<unsigned char>(c) < 0x80;
    }
    if (plain) {
        return std::string(bytes);
    }
    if (encoding == E::Utf8 || (encoding == E::Auto && IsValidUtf8(bytes))) {
        // Text said to be UTF-8 that isn't valid is read as Windows-1252, not as `fallback`, so
        // the result is still UTF-8.
        return IsValidUtf8(bytes) ? std::string(bytes) : SingleByteToUtf8(bytes, E::Windows1252);
    }
    return SingleByteToUtf8(bytes, encoding == E::Auto ? fallback : encoding);
}

// Case, hyphens, underscores and spaces don't count, so "ISO-8859-1" is looked up as "iso88591".
// The rest must match whole: "ISO-8859-15" yields nullopt.
std::optional<StatementOptions::Encoding> EncodingNamed(std::string_view name)
{
    using E = StatementOptions::Encoding;
    std::string bare;
    for (char c : name) {
        if (c != '-' && c != '_' && c != ' ') {
            bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    static const std::pair<const char*, E> kNames[] = {
        { "utf8", E::Utf8 },
        { "iso88591", E::Latin1 },
        { "latin1", E::Latin1 },
        { "usascii", E::Windows1252 },
        { "ascii", E::Windows1252 },
        { "windows1252", E::Windows1252 },
        { "cp1252", E::Windows1252 },
        { "1252", E::Windows1252 },
        { "ibm850", E::Cp850 },
        { "cp850", E::Cp850 },
        { "850", E::Cp850 },
    };
    for (const auto& [n, e] : kNames) {
        if (bare == n) {
            return e;
        }
    }
    return std::nullopt;
}

// An explicit request wins outright. Otherwise valid multi-byte UTF-8 in the sample outweighs the
// declaration, with a note when they disagree; failing that the declaration holds, then
// `fallback`.
TextEncoding ChooseTextEncoding(std::string_view sample, StatementOptions::Encoding asked,
    std::optional<StatementOptions::Encoding> declared, std::string_view declaredAs,
    StatementOptions::Encoding fallback)
{
    using E = StatementOptions::Encoding;
    if (asked != E::Auto) {
        return { asked, {} };
    }
    // A character the sample's end cut off leaves its first bytes behind.
    std::size_t end = sample.size();
    // Steps back over continuation bytes to the last lead byte and cuts there if its character is
    // incomplete. A sample ending in E2 82 finds E2 at back = 2, needing three bytes, and loses
    // both; otherwise they would make the whole sample invalid.
    for (std::size_t back = 1; back <= 3 && back <= sample.size(); ++back) {
        const auto b = static_cast<unsigned char>(sample[sample.size() - back]);
        if ((b & 0xC0) == 0xC0) {
            const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            end = length > back ? sample.size() - back : end;
            break;
        }
        if ((b & 0xC0) != 0x80) {
            break;
        }
    }
    const std::string_view whole = sample.substr(0, end);
    const bool multiByte = std::any_of(
        whole.begin(), whole.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // A sample of plain ASCII proves nothing about the text after it, so it leaves the choice to
    // the declaration or the fallback.
    if (multiByte && IsValidUtf8(whole)) {
        if (declared && *declared != E::Utf8) {
            return { E::Utf8,
                "it declares " + std::string(declaredAs)
                    + ", but its text is UTF-8: read as UTF-8" };
        }
        return { E::Utf8, {} };
    }
    return { declared ? *declared : fallback, {} };
}

// Each byte scores for every table that holds it; 0xE0 and 0xE9 are in both, so they never tip the
// balance. A tie, an empty sample included, goes to Windows-1252.
StatementOptions::Encoding GuessSingleByteEncoding(std::string_view sample)
{
    // Where each encoding keeps the letters of Spanish (accented vowels, ñ,
    // ü, ç, upper and lower case).
    static constexpr std::array<unsigned char, 18> kCp850Letters = { 0xA0, 0x82, 0xA1, 0xA2, 0xA3,
        0xA4, 0xA5, 0x81, 0x87, 0xB5, 0x90, 0xD6, 0xE0, 0xE9, 0x9A, 0x80, 0x85, 0x8A };
    static constexpr std::array<unsigned char, 18> kLatinLetters = { 0xE1, 0xE9, 0xED, 0xF3, 0xFA,
        0xF1, 0xD1, 0xFC, 0xE7, 0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDC, 0xC7, 0xE0, 0xE8 };
    std::array<bool, 256> in850 {};
    std::array<bool, 256> inLatin {};
    for (auto b : kCp850Letters) {
        in850[b] = true;
    }
    for (auto b : kLatinLetters) {
        inLatin[b] = true;
    }
    long score850 = 0;
    long scoreLatin = 0;
    for (char c : sample) {
        const auto b = static_cast<unsigned char>(c);
        score850 += in850[b] ? 1 : 0;
        scoreLatin += inLatin[b] ? 1 : 0;
    }
    return score850 > scoreLatin ? StatementOptions::Encoding::Cp850
                                 : StatementOptions::Encoding::Windows1252;
}

namespace {

// Appends text with its blanks collapsed, a single space before it when
// `out` holds something.
bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A blank at text[i]: its width in bytes (the no-break space U+00A0 is two
// in UTF-8), 0 when there is none.
std::size_t blankAt(std::string_view text, std::size_t i)
{
    if (isBlankByte(text[i])) {
        return 1;
    }
    // A lone 0xA0 is not taken for a blank, so single-byte text has to be converted before its
    // blanks are collapsed.
    return text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0' ? 2 : 0;
}

// The space is owed until a word arrives, so blanks at the end, or a text of nothing else, add
// nothing: "A" with "  b  c " becomes "A b c". `text` must not view `out`, whose buffer may move
// as it grows.
void appendCollapsed(std::string& out, std::string_view text)
{
    bool spaceOwed = !out.empty();
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t width = blankAt(text, i)) {
            i += width;
            continue;
        }
        // A word, appended whole.
        std::size_t end = i + 1;
        while (end < text.size() && blankAt(text, end) == 0) {
            ++end;
        }
        if (spaceOwed) {
            out += ' ';
        }
        out.append(text.data() + i, end - i);
        spaceOwed = true;
        i = end;
    }
}

} // namespace

std::string CollapseBlanks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendCollapsed(out, text);
    return out;
}

// Each call's bytes start a new word: "Com" then "pra" gives "Com pra". A character split across
// two calls would be decoded in halves, so pass whole pieces.
void AppendText(std::string& out, std::string_view bytes, StatementOptions::Encoding encoding,
    StatementOptions::Encoding fallback)
{
    unsigned char high = 0;
    for (char c : bytes) {
        // The OR of all bytes stays below 0x80 only if each one does, which spares ASCII text the
        // converted copy.
        high |= static_cast<unsigned char>(c);
    }
    if (high < 0x80) {
        appendCollapsed(out, bytes);
    } else {
        appendCollapsed(out, TextToUtf8(bytes, encoding, fallback));
    }
}

// Pieces are taken as UTF-8 already. Empty or blank ones leave no doubled space: "A", "" and " B "
// give "A B".
std::string JoinTexts(std::initializer_list<std::string_view> pieces)
{
    std::string joined;
    for (std::string_view p : pieces) {
        appendCollapsed(joined, p);
    }
    return joined;
}

} // namespace vandrel
