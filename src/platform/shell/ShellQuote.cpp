/*
 * Turns words and paths into single-quoted shell text, with paths reusing the word's quoting.
 */
#include "platform/shell/ShellQuote.h"

namespace vandrel {

std::string ShellQuoted(std::string_view word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // Closes the quoted part, adds an escaped quote and opens a new part.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string ShellQuotedPath(std::string_view path)
{
    if (path.starts_with('-')) {
        return ShellQuoted("./" + std::string(path));
    }
    return ShellQuoted(path);
}

} // namespace vandrel
