// The safe write: the old file stays whole and no temporary file is left
// whatever fails — a full disk, a folder that refuses writing, a name that
// is taken, an interrupt, a run killed outright.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "ToolTestFiles.h"
#include "platform/file/SafeFile.h"

using namespace vandrel;
using namespace vandrel::testing;
namespace fs = std::filesystem;

namespace {

constexpr int kCannotMount = 77;

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process with a mount namespace of its own in which
// a tmpfs of `size` lies over `folder` (nothing of it is seen outside);
// returns the child's exit code: 0 when `body` returned 0, kCannotMount
// when the system allows no such mount.
int onSmallDisk(const std::string& folder, const char* size, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool root = ::geteuid() == 0;
        if (::unshare(CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER)) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str())
                != 0) {
            ::_exit(kCannotMount);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SafeFile, ReplacesTheTargetWholeWithItsPermissions)
{
    TempDir dir;
    const std::string target = dir.file("out.csv");
    WriteBytes(target, "old");
    ::chmod(target.c_str(), 0640);
    {
        SafeFile f(target);
        f.Write("new ");
        f.Write("bytes");
        EXPECT_EQ(ReadBytes(target), "old");
        f.Commit();
    }
    EXPECT_EQ(ReadBytes(target), "new bytes");
    struct stat st { };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string> { "out.csv" });

    // A new file gets what the umask leaves of 0666.
    const mode_t before = ::umask(027);
    {
        SafeFile f(dir.file("new.csv"));
        f.Commit();
    }
    ::umask(before);
    ASSERT_EQ(::stat(dir.file("new.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link is written through: the file it names changes, the link stays.
TEST(SafeFile, WritesThroughALink)
{
    TempDir dir;
    WriteBytes(dir.file("real.csv"), "old");
    fs::create_symlink("real.csv", dir.file("link.csv"));
    SafeFile f(dir.file("link.csv"));
    f.Write("new");
    f.Commit();
    EXPECT_TRUE(fs::is_symlink(dir.file("link.csv")));
    EXPECT_EQ(ReadBytes(dir.file("real.csv")), "new");
}

TEST(SafeFile, FailuresLeaveTheTargetAndNoTemporaryFile)
{
    TempDir dir;
    const std::string target = dir.file("vdr.db");
    WriteBytes(target, "ledger");

    // Abandoned: nothing happens to the target.
    {
        SafeFile f(target);
        f.Write("half");
    }
    EXPECT_EQ(ReadBytes(target), "ledger");

    // Keep: the name is taken, so the commit fails and says so.
    {
        SafeFile f(target, ExistingTarget::Keep);
        f.Write("other");
        try {
            f.Commit();
            ADD_FAILURE() << "committed over an existing file";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.Message(), "The file already exists.");
            EXPECT_EQ(e.Path(), target);
            EXPECT_EQ(e.SystemError(), EEXIST);
        }
    }
    EXPECT_EQ(ReadBytes(target), "ledger");

    // A folder in the way of the name.
    fs::create_directory(dir.file("folder"));
    WriteBytes(dir.file("folder/inside"), "kept");
    {
        SafeFile f(dir.file("folder"));
        f.Write("x");
        EXPECT_THROW(f.Commit(), EFileError);
    }
    EXPECT_EQ(ReadBytes(dir.file("folder/inside")), "kept");

    // A folder that does not exist.
    EXPECT_THROW(SafeFile(dir.file("none/vdr.db")), EFileError);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string> { "folder", "vdr.db" }));
}

TEST(SafeFile, FullDiskAndReadOnlyFolderLeaveTheOldFile)
{
    TempDir dir;
    const std::string folder = dir.file("disk");
    fs::create_directory(folder);
    const int code = onSmallDisk(folder, "64k", [&] {
        const std::string target = folder + "/vdr.db";
        WriteBytes(target, "ledger");
        try {
            SafeFile f(target);
            f.Write(std::string(1 << 20, 'x'));
            f.Commit();
            return 1;
        } catch (const EFileError& e) {
            if (e.SystemError() != ENOSPC) {
                return 2;
            }
        }
        if (ReadBytes(target) != "ledger"
            || namesIn(folder) != std::vector<std::string> { "vdr.db" }) {
            return 3;
        }
        // Read-only: no temporary can be made, which even root cannot get past.
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return kCannotMount;
        }
        try {
            SafeFile f(target);
            return 4;
        } catch (const EFileError& e) {
            if (e.SystemError() != EROFS || e.Path() != target) {
                return 5;
            }
        }
        return ReadBytes(target) == "ledger" ? 0 : 6;
    });
    if (code == kCannotMount) {
        GTEST_SKIP() << "this system allows no tmpfs mount in a namespace of its own";
    }
    EXPECT_EQ(code, 0) << "failed at step " << code;
}

// A signal handler that ends the process at once removes the temporary file.
TEST(SafeFile, InterruptRemovesTheTemporaryFile)
{
    TempDir dir;
    const std::string target = dir.file("report.pdf");
    WriteBytes(target, "old report");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction action { };
        action.sa_handler = [](int) {
            RemoveTemporaryFilesNow();
            ::_exit(130);
        };
        ::sigaction(SIGINT, &action, nullptr);
        SafeFile f(target);
        f.Write("half a report");
        if (::write(ready[1], "r", 1) != 1) {
            ::_exit(2);
        }
        ::pause();
        ::_exit(1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string> { "report.pdf" });
    EXPECT_EQ(ReadBytes(target), "old report");
    ::close(ready[0]);
    ::close(ready[1]);
}

// What a run killed outright leaves is removed by the next run writing into
// that folder; the temporary of a run still writing, and files of other
// names, are not.
TEST(SafeFile, TheNextRunRemovesWhatAKilledOneLeft)
{
    TempDir dir;
    WriteBytes(dir.file("vdr.db"), "ledger");
    WriteBytes(dir.file(".vdr.db.tmp-vandrel-"), "not ours: too short");
    WriteBytes(dir.file("notes.tmp-vandrel-abcdef"), "not ours: no dot");

    // Writes a temporary file, says so, and waits to be killed.
    auto writer = [&](const int(&ready)[2]) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            SafeFile f(dir.file("vdr.db"));
            f.Write("half");
            if (::write(ready[1], "r", 1) != 1) {
                ::_exit(2);
            }
            ::pause();
            ::_exit(1);
        }
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        return pid;
    };
    // Both write at once; then the first is killed outright.
    int pipeA[2];
    ASSERT_EQ(::pipe(pipeA), 0);
    const pid_t killed = writer(pipeA);
    std::string killedsFile;
    for (const std::string& name : namesIn(dir.path())) {
        if (name.starts_with(".vdr.db.tmp-vandrel-") && IsSafeFileTemporaryName(name)) {
            killedsFile = name;
        }
    }
    ASSERT_FALSE(killedsFile.empty());
    int pipeB[2];
    ASSERT_EQ(::pipe(pipeB), 0);
    const pid_t alive = writer(pipeB);
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    EXPECT_EQ(namesIn(dir.path()).size(), 5u);

    // A run started after both. The run killed wrote its file a second
    // before: a run's start is known to a clock tick only, and a file of the
    // same tick would not count as older than it.
    struct stat killedsStat { };
    ASSERT_EQ(::stat(dir.file(killedsFile).c_str(), &killedsStat), 0);
    const timespec aSecondBefore[2] = {
        { killedsStat.st_mtim.tv_sec - 1, killedsStat.st_mtim.tv_nsec },
        { killedsStat.st_mtim.tv_sec - 1, killedsStat.st_mtim.tv_nsec },
    };
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(killedsFile).c_str(), aSecondBefore, 0), 0);
    const pid_t next = ::fork();
    if (next == 0) {
        SafeFile f(dir.file("other.csv"));
        f.Commit();
        ::_exit(0);
    }
    ::waitpid(next, nullptr, 0);
    std::vector<std::string> names = namesIn(dir.path());
    EXPECT_EQ(names.size(), 5u);
    EXPECT_NE(std::find(names.begin(), names.end(), ".vdr.db.tmp-vandrel-"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "notes.tmp-vandrel-abcdef"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "other.csv"), names.end());
    // The one left is the living writer's.
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
    for (int fd : { pipeA[0], pipeA[1], pipeB[0], pipeB[1] }) {
        ::close(fd);
    }
    EXPECT_EQ(ReadBytes(dir.file("vdr.db")), "ledger");
}

TEST(SafeFile, TemporaryNames)
{
    EXPECT_TRUE(IsSafeFileTemporaryName(".vdr.db.tmp-vandrel-a1B2c3"));
    EXPECT_TRUE(IsSafeFileTemporaryName("..tmp-vandrel-zzzzzz"));
    EXPECT_FALSE(IsSafeFileTemporaryName("vdr.db.tmp-vandrel-a1B2c3"));
    EXPECT_FALSE(IsSafeFileTemporaryName(".vdr.db.tmp-vandrel-a1B2c"));
    EXPECT_FALSE(IsSafeFileTemporaryName(".vdr.db.tmp-vandrel-a1B2c!"));
    EXPECT_FALSE(IsSafeFileTemporaryName(".vdr.db.XXXXXX"));
}

} // namespace
