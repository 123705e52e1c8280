#include "platform/report/LineLayout.h"

#include <vector>

namespace vandrel {

namespace {

std::vector<std::string_view> splitParagraphs(const std::string& text)
{
    std::vector<std::string_view> paragraphs;
    std::string_view rest(text);
    for (;;) {
        const std::size_t cr = rest.find('\r');
        paragraphs.push_back(rest.substr(0, cr));
        if (cr == std::string_view::npos) {
            return paragraphs;
        }
        rest.remove_prefix(cr + 1);
    }
}

std::string withoutLineFeeds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '\n') {
            out += c;
        }
    }
    return out;
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The largest count in 0..ends.size() whose text `text.substr(0, ends[count -
// 1])` is at most width wide (0 when even the first is wider). Widths grow
// with the length, so a binary search finds what filling one piece at a time
// would, with a few measurements instead of one per piece.
std::size_t fittingCount(std::string_view text, const std::vector<std::size_t>& ends, int width,
    const TextMeasure& measure)
{
    std::size_t fits = 0;
    std::size_t tooWide = ends.size() + 1;
    while (tooWide - fits > 1) {
        const std::size_t mid = fits + (tooWide - fits) / 2;
        if (measure(text.substr(0, ends[mid - 1])) <= width) {
            fits = mid;
        } else {
            tooWide = mid;
        }
    }
    return fits;
}

// The longest beginning of word that is at most width wide, cut between code
// points.
std::string_view fittingBeginning(std::string_view word, int width, const TextMeasure& measure)
{
    std::vector<std::size_t> ends;
    for (std::size_t end = 1; end <= word.size(); ++end) {
        if (end == word.size() || !isContinuationByte(word[end])) {
            ends.push_back(end);
        }
    }
    const std::size_t count = fittingCount(word, ends, width, measure);
    return word.substr(0, count == 0 ? 0 : ends[count - 1]);
}

// Where each word of text ends: just after a space or a hyphen, or at the end.
std::vector<std::size_t> wordEnds(std::string_view text)
{
    std::vector<std::size_t> ends;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find_first_of(" -", from);
        from = end == std::string_view::npos ? text.size() : end + 1;
        ends.push_back(from);
    }
    return ends;
}

} // namespace

std::vector<std::string> WrapLines(
    std::string_view text, int width, const TextMeasure& measure, int maxLines)
{
    std::vector<std::string> lines;
    const auto full = [&] { return maxLines >= 0 && static_cast<int>(lines.size()) >= maxLines; };
    const std::string cleaned = withoutLineFeeds(text);
    for (std::string_view paragraph : splitParagraphs(cleaned)) {
        if (full()) {
            break;
        }
        // Most texts fit whole: one measurement, and an empty paragraph
        // still takes its line.
        if (measure(paragraph) <= width) {
            lines.emplace_back(paragraph);
            continue;
        }
        // Each line takes the most whole words that fit; a first word wider
        // than the element alone is cut, the rest of it dropped.
        while (!paragraph.empty() && !full()) {
            const std::vector<std::size_t> ends = wordEnds(paragraph);
            const std::size_t words = fittingCount(paragraph, ends, width, measure);
            if (words == 0) {
                lines.emplace_back(fittingBeginning(paragraph.substr(0, ends[0]), width, measure));
                paragraph.remove_prefix(ends[0]);
            } else {
                lines.emplace_back(paragraph.substr(0, ends[words - 1]));
                paragraph.remove_prefix(ends[words - 1]);
            }
        }
    }
    return lines;
}

std::vector<std::string> ParagraphLines(std::string_view text)
{
    std::vector<std::string> lines;
    const std::string cleaned = withoutLineFeeds(text);
    for (std::string_view paragraph : splitParagraphs(cleaned)) {
        lines.emplace_back(paragraph);
    }
    return lines;
}

std::string HashFill(int width, const TextMeasure& measure)
{
    std::string hashes;
    // Bounded, so that a font that measures '#' as nothing cannot loop.
    while (hashes.size() < 1000 && measure(hashes + '#') <= width) {
        hashes += '#';
    }
    return hashes;
}

} // namespace vandrel
