#pragma once

// Commands the program shows for a person to paste into a shell.

#include <string>
#include <string_view>

namespace vandrel {

/// One word for a POSIX shell, whatever bytes it holds: in single quotes,
/// each single quote inside written '\''. Nothing in it is expanded or run.
std::string ShellQuoted(std::string_view word);

/// A path as one word that no command takes for an option: quoted, and
/// with "./" before a relative path that begins with '-'.
std::string ShellQuotedPath(std::string_view path);

} // namespace vandrel
