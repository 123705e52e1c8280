#include "platform/file/SafeFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

namespace fs = std::filesystem;

// Temporary files are ".<target>" + kMarker + six characters of mkstemp.
constexpr std::string_view kMarker = ".tmp-vandrel-";
constexpr std::size_t kRandomPart = 6;
// Room for the marker within a file name of at most NAME_MAX bytes.
constexpr std::size_t kNameKept = NAME_MAX - 1 - kMarker.size() - kRandomPart;

std::atomic<bool> g_fileSizeLimitReached { false };

void onFileSizeLimit(int)
{
    g_fileSizeLimitReached = true;
}

// When this process began, on the real-time clock that file times use: a
// temporary file older than that and locked by nobody belongs to a run that
// ended without removing it. Read from the kernel's start time of the
// process (so a forked child has its own), to a clock tick.
timespec processStart()
{
    timespec now {};
    timespec sinceBoot {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22, counted after the command name's closing parenthesis.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return now;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) { }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) {
        return now;
    }
    const long hz = ::sysconf(_SC_CLK_TCK);
    const long double startedAgo = (static_cast<long double>(sinceBoot.tv_sec)
                                       + static_cast<long double>(sinceBoot.tv_nsec) / 1e9L)
        - static_cast<long double>(ticks) / static_cast<long double>(hz > 0 ? hz : 100);
    const long double start = static_cast<long double>(now.tv_sec)
        + static_cast<long double>(now.tv_nsec) / 1e9L - startedAgo;
    timespec result {};
    result.tv_sec = static_cast<time_t>(start);
    result.tv_nsec = static_cast<long>((start - static_cast<long double>(result.tv_sec)) * 1e9L);
    return result;
}

// The temporary files alive in this process, in fixed buffers so that a
// signal handler can remove them without allocating.
constexpr int kSlots = 16;
struct Slot {
    std::atomic<bool> taken { false }; ///< reserved by a SafeFile
    std::atomic<bool> named { false }; ///< `path` is whole and may be removed
    char path[PATH_MAX] {};
};
// Made before any code runs, so a handler never meets it half made.
constinit std::array<Slot, kSlots> g_slots {};

int takeSlot(const std::string& path)
{
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = g_slots[static_cast<std::size_t>(i)];
        bool expected = false;
        if (s.taken.compare_exchange_strong(expected, true)) {
            std::memcpy(s.path, path.c_str(), path.size() + 1);
            s.named = true;
            return i;
        }
    }
    return -1;
}

void freeSlot(int slot)
{
    if (slot >= 0) {
        Slot& s = g_slots[static_cast<std::size_t>(slot)];
        s.named = false;
        s.taken = false;
    }
}

std::string systemText(int error)
{
    return std::strerror(error);
}

std::string folderOf(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool olderThan(const struct stat& st, const timespec& start)
{
    return st.st_mtim.tv_sec < start.tv_sec
        || (st.st_mtim.tv_sec == start.tv_sec && st.st_mtim.tv_nsec < start.tv_nsec);
}

// Temporaries of runs that were killed before they could remove them. A
// live writer holds a lock on its temporary, so another run's file in
// progress is never taken for one.
void removeLeftTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    const int dirFd = ::dirfd(dir);
    std::optional<timespec> start;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsSafeFileTemporaryName(entry->d_name)) {
            continue;
        }
        const int fd
            = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        if (!start) {
            start = processStart();
        }
        struct stat st { };
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && olderThan(st, *start)
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// Makes the new name durable. The file has its name by then, so a folder
// that cannot be synced (some file systems refuse) is no reason to say it
// was not written.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

unsigned processUmask()
{
    // The kernel says it without changing it; umask() itself would have to
    // set it for a moment, which another thread could see.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

EFileError::EFileError(
    const std::string& message, const std::string& path, const std::string& detail, int systemError)
    : Exception(message + "\nFile: " + path + (detail.empty() ? "" : "\n" + detail))
    , m_message(message)
    , m_path(path)
    , m_detail(detail)
    , m_systemError(systemError)
{
}

bool IsSafeFileTemporaryName(std::string_view name)
{
    if (name.size() < 1 + kMarker.size() + kRandomPart || name.front() != '.') {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - kMarker.size() - kRandomPart);
    if (tail.substr(0, kMarker.size()) != kMarker) {
        return false;
    }
    for (char c : tail.substr(kMarker.size())) {
        const bool alnum
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

unsigned NewFilePermissions()
{
    return 0666u & ~processUmask();
}

SafeFile::SafeFile(std::string target, ExistingTarget existing)
    : m_target(std::move(target))
    , m_existing(existing)
{
    // A link to a file is written through: the file it names is replaced,
    // the link stays a link.
    m_written = m_target;
    struct stat st { };
    if (::lstat(m_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path resolved = fs::canonical(m_target, ec);
        if (!ec) {
            m_written = resolved.string();
        }
    }
    const std::string folder = folderOf(m_written);
    removeLeftTemporaries(folder);
    const std::string name = fs::path(m_written).filename().string().substr(0, kNameKept);
    const std::string pattern
        = (fs::path(folder) / ("." + name + std::string(kMarker) + "XXXXXX")).string();
    // Locked from its first moment and held until it is gone, so that no
    // other run takes it for one left over; one that another run removed in
    // the instant before the lock is made again.
    for (int attempt = 0; attempt < 3 && m_temp.empty(); ++attempt) {
        std::string path = pattern;
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            throw EFileError("The file cannot be made.", m_target, systemText(error), error);
        }
        struct stat st { };
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            m_fd = fd;
            m_temp = std::move(path);
        } else {
            ::close(fd);
        }
    }
    if (m_temp.empty()) {
        throw EFileError(
            "The file cannot be made.", m_target, "Its temporary file kept vanishing.");
    }
    m_slot = takeSlot(m_temp);
}

SafeFile::~SafeFile()
{
    Discard();
}

void SafeFile::Discard() noexcept
{
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
    freeSlot(m_slot);
    m_slot = -1;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void SafeFile::Write(std::string_view bytes)
{
    if (m_fd < 0) {
        throw EFileError("The file cannot be written.", m_target, "It was already closed.");
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw EFileError("The file cannot be written.", m_target,
                error == EFBIG ? "It would pass " + FileSizeLimitText() + "." : systemText(error),
                error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void SafeFile::Commit()
{
    if (m_temp.empty()) {
        throw EFileError("The file cannot be written.", m_target, "It was already closed.");
    }
    auto fail = [&](const char* message, int error) {
        Discard();
        throw EFileError(message, m_target, systemText(error), error);
    };
    // A writer given the path may have written through descriptors of its
    // own, or even put a new file in its place: sync what the path holds.
    const int written = ::open(m_temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (written < 0 || ::fsync(written) != 0) {
        const int error = errno;
        if (written >= 0) {
            ::close(written);
        }
        fail("The file cannot be written.", error);
    }
    struct stat old { };
    const bool replacing = ::stat(m_written.c_str(), &old) == 0;
    const mode_t mode = replacing && S_ISREG(old.st_mode)
        ? (old.st_mode & 07777)
        : static_cast<mode_t>(NewFilePermissions());
    if (::fchmod(written, mode) != 0) {
        const int error = errno;
        ::close(written);
        fail("The file cannot be written.", error);
    }
    ::close(written);

    if (m_existing == ExistingTarget::Keep) {
        // Never over a file that appeared meanwhile: the name is taken only
        // while it is free.
        if (::renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_written.c_str(), RENAME_NOREPLACE)
            != 0) {
            const int error = errno;
            if (error != EINVAL && error != ENOSYS) {
                fail(error == EEXIST ? "The file already exists." : "The file cannot be written.",
                    error);
            }
            if (::link(m_temp.c_str(), m_written.c_str()) != 0) {
                const int linkError = errno;
                fail(linkError == EEXIST ? "The file already exists."
                                         : "The file cannot be written.",
                    linkError);
            }
            ::unlink(m_temp.c_str());
        }
    } else if (::rename(m_temp.c_str(), m_written.c_str()) != 0) {
        fail("The file cannot be written.", errno);
    }
    m_temp.clear();
    freeSlot(m_slot);
    m_slot = -1;
    ::close(m_fd);
    m_fd = -1;
    syncFolder(folderOf(m_written));
}

void CatchFileSizeLimit()
{
    struct sigaction action { };
    action.sa_handler = onFileSizeLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

bool FileSizeLimitReached()
{
    return g_fileSizeLimitReached.load();
}

std::string FileSizeLimitText()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return "the file size limit (ulimit -f)";
    }
    return "the file size limit of " + std::to_string(limit.rlim_cur) + " bytes (ulimit -f)";
}

void RemoveTemporaryFilesNow() noexcept
{
    for (Slot& s : g_slots) {
        if (s.named.load()) {
            ::unlink(s.path);
        }
    }
}

} // namespace vandrel
