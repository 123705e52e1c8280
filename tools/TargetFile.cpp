#include "TargetFile.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ToolErrors.h"
#include "platform/db/ParadoxTable.h"

namespace vandrel {

namespace {

constexpr char kSqliteHeader[] = "SQLite format 3"; // with its terminating zero: 16 bytes
// The first bytes of a write-ahead log (either byte order of its checksums)
// and of a rollback journal: entries the ledger holds may be there alone,
// until SQLite moves them into the file or rolls them back.
constexpr unsigned char kWalHeaders[][4]
    = { { 0x37, 0x7f, 0x06, 0x82 }, { 0x37, 0x7f, 0x06, 0x83 } };
constexpr unsigned char kJournalHeader[] = { 0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7 };
// The names SQLite gives a database's companions: an empty log or a shared
// index has no header to tell it by, and replacing either under a live
// connection loses entries it has acknowledged.
constexpr std::array<std::string_view, 3> kCompanionSuffixes = { "-wal", "-shm", "-journal" };
// A shared-memory index starts with two copies of one 48-byte header whose
// first word is the index's version, 3007000, in the machine's byte order.
constexpr std::uint32_t kWalIndexVersion = 3007000;
constexpr std::size_t kWalIndexHeader = 48;

bool isWalIndex(const char* head, std::size_t n)
{
    std::uint32_t version = 0;
    if (n < 2 * kWalIndexHeader) {
        return false;
    }
    std::memcpy(&version, head, sizeof version);
    return version == kWalIndexVersion
        && std::memcmp(head, head + kWalIndexHeader, kWalIndexHeader) == 0;
}

bool isSqliteDatabase(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    char head[sizeof kSqliteHeader] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == sizeof head && std::memcmp(head, kSqliteHeader, sizeof head) == 0;
}

// The name as written and the name it ends up at once links are followed:
// either may be a ledger's companion.
std::vector<std::string> namesOf(const std::string& path)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names { path };
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec && resolved.string() != path) {
        names.push_back(resolved.string());
    }
    return names;
}

// The database a companion's name belongs to, when there is one beside it.
std::optional<std::string> companionOf(const std::string& path)
{
    for (const std::string& name : namesOf(path)) {
        for (std::string_view suffix : kCompanionSuffixes) {
            if (name.size() > suffix.size() && name.ends_with(suffix)) {
                const std::string base = name.substr(0, name.size() - suffix.size());
                if (isSqliteDatabase(base)) {
                    return base;
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace

FileKind KindOfFile(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) {
        struct stat link { };
        // A link to nowhere is still something in the way of the name.
        return ::lstat(path.c_str(), &link) == 0 ? FileKind::Other : FileKind::Missing;
    }
    if (S_ISDIR(st.st_mode)) {
        return FileKind::Folder;
    }
    if (!S_ISREG(st.st_mode)) {
        return FileKind::Special;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return FileKind::Unreadable;
    }
    char head[2 * kWalIndexHeader] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n < 0) {
        return FileKind::Unreadable;
    }
    if (n >= static_cast<ssize_t>(sizeof kSqliteHeader)
        && std::memcmp(head, kSqliteHeader, sizeof kSqliteHeader) == 0) {
        return FileKind::SqliteDatabase;
    }
    for (const auto& wal : kWalHeaders) {
        if (n >= static_cast<ssize_t>(sizeof wal) && std::memcmp(head, wal, sizeof wal) == 0) {
            return FileKind::SqliteJournal;
        }
    }
    if (n >= static_cast<ssize_t>(sizeof kJournalHeader)
        && std::memcmp(head, kJournalHeader, sizeof kJournalHeader) == 0) {
        return FileKind::SqliteJournal;
    }
    if (isWalIndex(head, static_cast<std::size_t>(n))) {
        return FileKind::SqliteJournal;
    }
    return IsParadoxTableFile(path) ? FileKind::ParadoxTable : FileKind::Other;
}

// A path that cannot be looked up equals nothing, not even itself.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa { };
    struct stat sb { };
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

ExistingTarget GuardTarget(
    const std::string& target, const std::vector<std::string>& inputs, bool force)
{
    if (const auto ledger = companionOf(target)) {
        throw ToolError(target,
            "is the name of a companion file of the SQLite ledger " + *ledger
                + ", which may hold some of its entries; it is never written");
    }
    const FileKind kind = KindOfFile(target);
    if (kind == FileKind::Missing) {
        return ExistingTarget::Keep;
    }
    if (kind == FileKind::Folder) {
        throw ToolError(target, "is a folder; nothing was written");
    }
    for (const std::string& input : inputs) {
        if (SameFile(target, input)) {
            throw ToolError(
                target, "is the file being read (" + input + "); it is never written over");
        }
    }
    switch (kind) {
    case FileKind::SqliteDatabase:
        throw ToolError(target, "is an SQLite ledger; a ledger is never written over");
    case FileKind::SqliteJournal:
        throw ToolError(target,
            "is the journal of an SQLite ledger, which may hold some of its entries; it is never "
            "written over");
    case FileKind::ParadoxTable:
        throw ToolError(target, "is a Paradox table; it is never written over");
    case FileKind::Unreadable:
        throw ToolError(
            target, "exists and cannot be read, so it may be a ledger; it is never written over");
    case FileKind::Special:
        throw ToolError(target, "is not a regular file; nothing was written");
    default:
        break;
    }
    if (!force) {
        throw ToolError(target, "already exists; nothing was written (--force replaces it)");
    }
    return ExistingTarget::Replace;
}

void RequireInputFile(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        throw ToolError(path, error == ENOENT ? "does not exist" : std::strerror(error));
    }
    if (S_ISDIR(st.st_mode)) {
        throw ToolError(path, "is a folder, not a file");
    }
}

} // namespace vandrel
