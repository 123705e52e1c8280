#include "platform/db/SharedFileLock.h"

#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/EngineError.h"
#include "platform/db/SqlConnection.h"

namespace vandrel {

namespace {

// Where SQLite's unix locks sit in every database file (os_unix.c): its
// readers lock these 510 bytes, a writer all of them to commit.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// True for a file whose header says it keeps a write-ahead log.
bool keepsALog(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    unsigned char header[20] = {};
    const bool whole = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    return whole && header[18] == 2 && header[19] == 2;
}

// The one refusal of a file another program writes while this account,
// which cannot write its folder, reads it.
[[noreturn]] void raiseWrittenMeanwhile(const std::string& shown)
{
    RaiseEngineError("The table file cannot be read while another program writes it.", shown,
        "This account cannot write its folder, which reading it meanwhile needs; try again "
        "once that program has closed it, or read a copy",
        SQLITE_BUSY);
}

} // namespace

SharedFileLock::SharedFileLock(const std::string& path)
    : m_path(path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return;
    }
    struct flock lock { };
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSharedFirst;
    lock.l_len = kSharedSize;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

void SharedFileLock::RequireUndisturbed(const std::string& name) const
{
    std::error_code ec;
    if (std::filesystem::exists(m_path + "-wal", ec)
        || std::filesystem::exists(m_path + "-journal", ec)) {
        raiseWrittenMeanwhile(name.empty() ? m_path : name);
    }
}

SharedFileLock::~SharedFileLock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string ImmutableUri(const std::string& path)
{
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[static_cast<unsigned char>(c) >> 4];
            uri += hex[static_cast<unsigned char>(c) & 15];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

std::shared_ptr<SqlConnection> OpenForReading(
    const std::string& path, std::unique_ptr<SharedFileLock>& lock, const std::string& name)
{
    namespace fs = std::filesystem;
    const std::string shown = name.empty() ? path : name;
    std::error_code ec;
    const auto beside = [&](const char* suffix) { return fs::exists(path + suffix, ec); };
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path folder = absolute.has_parent_path() ? absolute.parent_path() : fs::path(".");
    const auto busy = [&] { raiseWrittenMeanwhile(shown); };
    if (::access(folder.c_str(), W_OK) == 0 || !keepsALog(path)) {
        return SqlConnection::Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, shown);
    }
    if (beside("-wal")) {
        // A writer is at work: its log is read through its index, when the
        // engine can reach that index without writing.
        try {
            auto db = SqlConnection::Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, shown);
            db->Exec("SELECT count(*) FROM sqlite_schema");
            return db;
        } catch (const EDatabaseError& e) {
            const int code = e.EngineCode() & 0xff;
            if (code != SQLITE_READONLY && code != SQLITE_CANTOPEN && code != SQLITE_BUSY) {
                throw;
            }
            busy();
        }
    }
    // Reading a write-ahead-log file needs its index file beside it, which
    // this folder refuses. The file as it stands is the ledger only while
    // nobody writes it: no log or journal beside it once the lock is held,
    // and none committed into it while the lock lasts.
    auto held = std::make_unique<SharedFileLock>(path);
    if (!held->Held() || beside("-wal") || beside("-journal")) {
        busy();
    }
    auto db = SqlConnection::Open(
        ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, shown);
    lock = std::move(held);
    return db;
}

} // namespace vandrel
