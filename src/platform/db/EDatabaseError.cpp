/*
 * Joins an error's message, file and detail into one text, recognises the engine codes that mean a
 * lock, and fills message patterns. The constructor that takes a file hands the joined text to the
 * base class and also keeps the parts separately.
 */
#include "platform/db/EDatabaseError.h"

#include <sqlite3.h>

namespace vandrel {

namespace {

std::string fileLine(const std::string& file)
{
    return "File: " + file;
}

// The detail is dropped where it says nothing the other lines do not.
std::string keptDetail(
    const std::string& message, const std::string& file, const std::string& detail)
{
    return detail == message || detail == fileLine(file) ? std::string() : detail;
}

std::string wholeText(
    const std::string& message, const std::string& file, const std::string& detail)
{
    std::string text = message;
    if (!file.empty()) {
        text += "\n" + fileLine(file);
    }
    if (!detail.empty()) {
        text += "\n" + detail;
    }
    return text;
}

} // namespace

bool EDatabaseError::Locked() const
{
    // SQLite's extended codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is
    // 517, and 517 & 0xff gives 5, SQLITE_BUSY.
    const int primary = m_engineCode & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

EDatabaseError::EDatabaseError(const std::string& message, int engineCode)
    : Exception(message)
    , m_message(message)
    , m_engineCode(engineCode)
{
}

// keptDetail runs for the base text and again for m_detail, so what() and Detail() agree on
// whether the detail was left out.
EDatabaseError::EDatabaseError(
    const std::string& message, const std::string& file, const std::string& detail, int engineCode)
    : Exception(wholeText(message, file, keptDetail(message, file, detail)))
    , m_message(message)
    , m_file(file)
    , m_detail(keptDetail(message, file, detail))
    , m_engineCode(engineCode)
{
}

std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            // A hole with no argument left vanishes from the text, and surplus arguments are
            // ignored.
            if (next != args.end()) {
                out += *next++;
            }
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

} // namespace vandrel
