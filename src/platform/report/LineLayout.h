#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

/// Measures a text's width in some unit (device units of a canvas).
using TextMeasure = std::function<int(std::string_view)>;

/// The lines of a word-wrapped element's text. Line feeds are removed and
/// each carriage return starts a paragraph. A word ends just after a space
/// or a hyphen, the ending character belonging to the word. Each paragraph
/// is filled word by word: a word that would make the line wider than
/// `width` starts the next line; a word that alone is wider than `width` is
/// cut to its longest beginning that fits and the rest of it is dropped.
/// At most `maxLines` lines are returned (all when negative). Text is UTF-8
/// and is cut only between code points.
std::vector<std::string> WrapLines(
    std::string_view text, int width, const TextMeasure& measure, int maxLines = -1);

/// The lines of an element sized to its text: one per paragraph, unbroken.
std::vector<std::string> ParagraphLines(std::string_view text);

/// The longest run of '#' no wider than width (possibly empty): what an
/// amount too wide for its cell prints instead of a cut number.
std::string HashFill(int width, const TextMeasure& measure);

} // namespace vandrel
