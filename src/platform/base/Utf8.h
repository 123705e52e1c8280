#pragma once

// What counts as UTF-8 wherever a text is checked: a ledger's CSV, a bank's
// statement, a name shown on a terminal. Only the well-formed sequences
// count: no overlong form, no surrogate (U+D800..U+DFFF), nothing past
// U+10FFFF, no sequence cut short. One rule, so that a text one reader
// takes is never refused by another.

#include <cstddef>
#include <string_view>

namespace vandrel {

/// The length (2 to 4) of the well-formed multi-byte UTF-8 sequence `text`
/// starts with, its code point put in `cp`; 0, `cp` then meaning nothing, when
/// `text` starts with none: a plain ASCII byte, a stray continuation byte,
/// a bad sequence or an empty text.
constexpr std::size_t Utf8Sequence(std::string_view text, char32_t& cp)
{
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t least = 0;
    // C0 and C1 would start only overlong forms of ASCII, F5..FF only code
    // points past U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        cp = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        cp = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        cp = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(i) & 0x3f);
    }
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0;
    }
    return length;
}

/// Whether all of `bytes` is well-formed UTF-8.
constexpr bool IsValidUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (static_cast<unsigned char>(bytes.front()) < 0x80) {
            bytes.remove_prefix(1);
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = Utf8Sequence(bytes, cp);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

} // namespace vandrel
