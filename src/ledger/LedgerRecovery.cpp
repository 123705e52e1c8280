#include "ledger/LedgerRecovery.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "ledger/LedgerCsv.h"
#include "ledger/LedgerTable.h"
#include "platform/locale/Errors.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecoveredInfix = ".recovered-";
constexpr std::string_view kRecoveredSuffix = ".csv";

fs::path folderOf(const std::string& ledgerPath)
{
    const fs::path p(ledgerPath);
    return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

// The list of recovery files already named, hidden beside the ledger.
fs::path announcedList(const std::string& ledgerPath)
{
    return folderOf(ledgerPath)
        / ("." + fs::path(ledgerPath).filename().string() + ".recovered-announced");
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int error)
{
    throw Exception(what + " " + path + ": " + std::strerror(error));
}

// Writes a file beside `path`, flushed to the disk, and moves it into place;
// `replace` allows an existing `path` to be replaced.
void writeBeside(const std::string& path, const std::string& bytes, bool replace)
{
    const std::string temp = path + ".part-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("Cannot write", temp, errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            fail("Cannot write", temp, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("Cannot write", temp, error);
    }
    const int moved = replace
        ? ::rename(temp.c_str(), path.c_str())
        : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("Cannot write", path, error);
    }
    // The new name lasts only once the folder holding it is on the disk too.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::set<std::string> announced(const std::string& ledgerPath)
{
    std::set<std::string> names;
    std::ifstream in(announcedList(ledgerPath));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            names.insert(line);
        }
    }
    return names;
}

} // namespace

LedgerEntry PresentedEntry(const LedgerTable& ledger)
{
    LedgerEntry e;
    if (!ledger.Table1ID.IsNull() && ledger.Table1.State() != DataSetState::Insert) {
        e.ID = ledger.Table1ID.AsInteger();
    }
    if (!ledger.Table1Fecha.IsNull()) {
        e.Fecha = ledger.Table1Fecha.AsDateTime();
    }
    if (!ledger.Table1Concepto.IsNull()) {
        e.Concepto = ledger.Table1Concepto.AsString();
    }
    if (!ledger.Table1Debe.IsNull()) {
        e.Debe = ledger.Table1Debe.AsFloat();
    }
    if (!ledger.Table1Haber.IsNull()) {
        e.Haber = ledger.Table1Haber.AsFloat();
    }
    return e;
}

std::string RecoveryCsv(const RecoveredEntry& recovered)
{
    std::string out = kRecoveryHeader;
    out += "\n";
    AppendCsvEntry(out, recovered.entry);
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    out += ',';
    AppendCsvField(out, recovered.reason);
    out += ',';
    AppendCsvField(out, recovered.unapplied);
    out += "\n";
    return out;
}

std::string RecoveryFileName(const std::string& ledgerPath, std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    return ledgerPath + std::string(kRecoveredInfix) + stamp + std::string(kRecoveredSuffix);
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    writeBeside(path, bytes, false);
}

std::string WriteRecoveryFile(
    const std::string& ledgerPath, const RecoveredEntry& recovered, std::time_t when)
{
    const std::string bytes = RecoveryCsv(recovered);
    for (int attempt = 0;; ++attempt) {
        const std::string path = RecoveryFileName(ledgerPath, when + attempt);
        try {
            WriteWholeFile(path, bytes);
            return path;
        } catch (const Exception&) {
            std::error_code ec;
            if (attempt >= 60 || !fs::exists(path, ec)) {
                throw;
            }
        }
    }
}

std::vector<std::string> UnannouncedRecoveryFiles(const std::string& ledgerPath)
{
    const std::string stem
        = fs::path(ledgerPath).filename().string() + std::string(kRecoveredInfix);
    const std::set<std::string> named = announced(ledgerPath);
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folderOf(ledgerPath), ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(stem) && name.ends_with(kRecoveredSuffix) && !named.count(name)
            && e.is_regular_file(ec)) {
            files.push_back((folderOf(ledgerPath) / name).string());
        }
    }
    // The names carry the time, so their order is the order they were written in.
    std::sort(files.begin(), files.end());
    return files;
}

void MarkRecoveryFilesAnnounced(
    const std::string& ledgerPath, const std::vector<std::string>& files)
{
    std::set<std::string> named = announced(ledgerPath);
    for (const auto& f : files) {
        named.insert(fs::path(f).filename().string());
    }
    std::string bytes;
    for (const auto& n : named) {
        bytes += n + "\n";
    }
    try {
        writeBeside(announcedList(ledgerPath).string(), bytes, true);
    } catch (const Exception&) {
        // Named again at the next start: better twice than never.
    }
}

} // namespace vandrel
