#include "platform/report/LineLayout.h"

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

// The longest beginning of word that is at most width wide, cut between code
// points. Widths grow with the length, so the search can stop at the first
// beginning that is too wide.
std::string_view fittingBeginning(std::string_view word, int width, const TextMeasure& measure)
{
    std::size_t fits = 0;
    for (std::size_t end = 1; end <= word.size(); ++end) {
        if (end < word.size() && isContinuationByte(word[end])) {
            continue;
        }
        if (measure(word.substr(0, end)) > width) {
            break;
        }
        fits = end;
    }
    return word.substr(0, fits);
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
        const std::size_t first = lines.size();
        // Most texts fit whole: one measurement instead of one per word.
        if (measure(paragraph) <= width) {
            lines.emplace_back(paragraph);
            continue;
        }
        std::string line;
        bool lineEmpty = true;
        while (!paragraph.empty() && !full()) {
            const std::size_t end = paragraph.find_first_of(" -");
            const std::size_t length = end == std::string_view::npos ? paragraph.size() : end + 1;
            const std::string_view word = paragraph.substr(0, length);
            if (lineEmpty) {
                if (measure(word) <= width) {
                    line.assign(word);
                    lineEmpty = false;
                } else {
                    lines.emplace_back(fittingBeginning(word, width, measure));
                }
                paragraph.remove_prefix(length);
                continue;
            }
            std::string candidate = line;
            candidate.append(word);
            if (measure(candidate) <= width) {
                line = std::move(candidate);
                paragraph.remove_prefix(length);
            } else {
                lines.push_back(std::move(line));
                line.clear();
                lineEmpty = true;
            }
        }
        if (full()) {
            break;
        }
        if (!lineEmpty) {
            lines.push_back(std::move(line));
        } else if (lines.size() == first) {
            lines.emplace_back(); // an empty paragraph still takes a line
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
