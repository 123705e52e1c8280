#pragma once

// What the tool may write to, and what it reads from. No subcommand ever
// replaces a ledger, a Paradox table or one of its own inputs; any other
// existing file only when asked to with --force.

#include <string>
#include <vector>

#include "platform/file/SafeFile.h"

namespace vandrel {

/// What an existing file at a path is, by its first bytes.
enum class FileKind {
    Missing,
    Folder,
    SqliteDatabase,
    SqliteJournal, ///< a ledger's write-ahead log, its shared index or rollback journal
    ParadoxTable,
    Unreadable, ///< its first bytes cannot be read, so it cannot be told apart
    Other, ///< a regular file of anything else
    Special, ///< a device, a pipe, a socket
};
FileKind KindOfFile(const std::string& path);

/// Refuses, with a ToolError naming `target`, a target that is a folder, an
/// SQLite database or its journal, a name SQLite gives a companion of a
/// database beside it (`-wal`, `-shm`, `-journal`, existing or not, --force
/// or not), a Paradox table, not a regular file, the same file as
/// one of `inputs` (device and inode compared, so links do not hide it) or,
/// unless `force`, any existing file. Returns how its SafeFile must treat a
/// file under its name when it commits: replaced only when forced.
ExistingTarget GuardTarget(
    const std::string& target, const std::vector<std::string>& inputs, bool force);

/// Refuses, with a ToolError, an input that does not exist or is a folder.
void RequireInputFile(const std::string& path);

/// Whether two paths name the same file (device and inode).
bool SameFile(const std::string& a, const std::string& b);

} // namespace vandrel
