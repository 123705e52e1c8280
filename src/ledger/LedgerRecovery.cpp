#include "ledger/LedgerRecovery.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <pwd.h>
#include <unistd.h>

#include "ledger/LedgerCsv.h"
#include "ledger/LedgerTable.h"
#include "platform/file/SafeFile.h"
#include "platform/locale/Errors.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecoveredInfix = ".recovered-";
constexpr std::string_view kRecoveredSuffix = ".csv";

fs::path folderOf(const std::string& ledgerPath)
{
    const fs::path p(ledgerPath);
    // A bare name such as "vdr.db" has an empty parent path, which cannot be listed as a folder,
    // so "." stands in for it.
    return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

// The list of recovery files already named, hidden beside the ledger (or
// beside its stand-in in the fallback folder).
fs::path announcedList(const std::string& ledgerPath)
{
    // Appended piece by piece: GCC 12 takes "." + a temporary string for an
    // overlapping copy (-Wrestrict).
    std::string name = ".";
    name += fs::path(ledgerPath).filename().string();
    // For vdr.db this gives ".vdr.db.recovered-announced", which neither starts with the ledger's
    // name nor ends in .csv, so the search for recovery files passes it over.
    name += ".recovered-announced";
    return folderOf(ledgerPath) / name;
}

// One name a line, so a line end or a backslash in a name is written as
// \n or \\: a name with a line end in it is found in the list again.
std::string listLine(const std::string& name)
{
    std::string line;
    for (char c : name) {
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line;
}

std::string nameOfLine(const std::string& line)
{
    std::string name;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
            name += line[i] == 'n' ? '\n' : line[i];
        } else {
            name += line[i];
        }
    }
    return name;
}

std::set<std::string> announcedIn(const fs::path& list)
{
    std::set<std::string> names;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            names.insert(nameOfLine(line));
        }
    }
    return names;
}

bool writeList(const fs::path& list, const std::set<std::string>& names)
{
    std::string bytes;
    for (const auto& n : names) {
        bytes += listLine(n) + "\n";
    }
    try {
        SafeFile file(list.string(), ExistingTarget::Replace);
        file.Write(bytes);
        file.Commit();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::string absoluteLedger(const std::string& ledgerPath)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(ledgerPath, ec);
    return ec ? ledgerPath : absolute.lexically_normal().string();
}

// The ledger's stand-in in the fallback folder: its name and a hash of its
// whole path, so that ledgers of one name in different folders keep their
// files apart. Empty when there is no fallback folder.
std::string fallbackBase(const std::string& ledgerPath)
{
    const std::string folder = RecoveryFallbackFolder();
    if (folder.empty()) {
        return {};
    }
    const std::string absolute = absoluteLedger(ledgerPath);
    std::uint64_t hash = 1469598103934665603ULL; // FNV-1a
    for (unsigned char c : absolute) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // Room for the hash, the stamp and the list's name within NAME_MAX.
    const std::string name = fs::path(absolute).filename().string().substr(0, 160);
    return (fs::path(folder) / (name + "." + hex)).string();
}

bool inFolderOf(const std::string& file, const std::string& ledgerPath)
{
    return fs::path(file).parent_path().lexically_normal()
        == folderOf(ledgerPath).lexically_normal();
}

std::set<std::string> announced(const std::string& ledgerPath)
{
    std::set<std::string> names = announcedIn(announcedList(ledgerPath));
    if (const std::string base = fallbackBase(ledgerPath); !base.empty()) {
        names.merge(announcedIn(announcedList(base)));
    }
    return names;
}

std::vector<std::string> recoveryFilesBeside(
    const std::string& ledgerPath, const std::set<std::string>& named)
{
    const std::string stem
        = fs::path(ledgerPath).filename().string() + std::string(kRecoveredInfix);
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folderOf(ledgerPath), ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(stem) && name.ends_with(kRecoveredSuffix) && !named.count(name)
            && e.is_regular_file(ec)) {
            files.push_back((folderOf(ledgerPath) / name).string());
        }
    }
    return files;
}

// The time a recovery file's name carries, which orders files of either folder.
std::string stampOf(const std::string& file)
{
    const std::string name = fs::path(file).filename().string();
    const auto at = name.rfind(kRecoveredInfix);
    return at == std::string::npos ? name : name.substr(at);
}

std::string writeBeside(const std::string& ledgerPath, const std::string& bytes, std::time_t when)
{
    for (int attempt = 0;; ++attempt) {
        std::string path = RecoveryFileName(ledgerPath, when + attempt);
        try {
            SafeFile file(path, ExistingTarget::Keep);
            file.Write(bytes);
            file.Commit();
            return path;
        } catch (const EFileError& e) {
            if (attempt >= 60 || e.SystemError() != EEXIST) {
                throw;
            }
        }
    }
}

} // namespace

LedgerEntry PresentedEntry(const LedgerTable& ledger)
{
    LedgerEntry e;
    for (const LedgerColumn* c : StoredLedgerColumns()) {
        const TField& f = ledger.FieldOf(*c);
        // A new entry has no number until it is saved.
        if (f.IsNull()
            || (c->kind == FieldKind::AutoInc && ledger.Table1.State() == DataSetState::Insert)) {
            continue;
        }
        // Each getter must yield the type the entry's member holds, since SetEntryValue leaves a
        // mismatched member empty. Debe and Haber take the default branch as doubles.
        switch (c->kind) {
        case FieldKind::AutoInc:
        case FieldKind::Integer:
            SetEntryValue(e, *c, f.AsInteger());
            break;
        case FieldKind::String:
            SetEntryValue(e, *c, f.AsString());
            break;
        case FieldKind::Date:
            SetEntryValue(e, *c, f.AsDateTime());
            break;
        default:
            SetEntryValue(e, *c, f.AsFloat());
            break;
        }
    }
    return e;
}

std::string RecoveryCsv(const RecoveredEntry& recovered)
{
    std::string out = CsvHeaderRow() + "," + kRecoveryColumns + "\n";
    AppendCsvEntry(out, recovered.entry);
    // AppendCsvEntry has ended the line; its line end comes off so that the two further fields
    // join the same record, seven in all.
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
    // The stamp has a fixed width of 17 characters, as in 2024-03-05-140709, which is what lets
    // names be sorted as text.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    return ledgerPath + std::string(kRecoveredInfix) + stamp + std::string(kRecoveredSuffix);
}

std::string RecoveryFallbackFolder()
{
    // As the XDG base directories say: a relative XDG_STATE_HOME is ignored.
    fs::path state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') {
        state = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeText = home && home[0] == '/' ? home : "";
        if (homeText.empty()) {
            passwd entry {};
            passwd* found = nullptr;
            char buffer[4096];
            if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found
                && found->pw_dir && found->pw_dir[0] == '/') {
                homeText = found->pw_dir;
            }
        }
        if (homeText.empty()) {
            return {};
        }
        state = fs::path(homeText) / ".local" / "state";
    }
    return (state / "vandrel" / "recovered").string();
}

std::string WriteRecoveryFile(
    const std::string& ledgerPath, const RecoveredEntry& recovered, std::time_t when)
{
    const std::string bytes = RecoveryCsv(recovered);
    try {
        return writeBeside(ledgerPath, bytes, when);
    } catch (const EFileError&) {
        const std::string base = fallbackBase(ledgerPath);
        if (base.empty()) {
            throw;
        }
        // A folder of the user's own, closed to others: an entry may say
        // more than its ledger's folder lets others read.
        std::error_code ec;
        fs::create_directories(folderOf(base), ec);
        fs::permissions(folderOf(base), fs::perms::owner_all, ec);
        return writeBeside(base, bytes, when);
    }
}

std::vector<std::string> UnannouncedRecoveryFiles(const std::string& ledgerPath)
{
    const std::set<std::string> named = announced(ledgerPath);
    std::vector<std::string> files = recoveryFilesBeside(ledgerPath, named);
    if (const std::string base = fallbackBase(ledgerPath); !base.empty()) {
        for (std::string& f : recoveryFilesBeside(base, named)) {
            files.push_back(std::move(f));
        }
    }
    // The names carry the time, so their order is the order they were written in.
    std::stable_sort(files.begin(), files.end(),
        [](const std::string& a, const std::string& b) { return stampOf(a) < stampOf(b); });
    return files;
}

void MarkRecoveryFilesAnnounced(
    const std::string& ledgerPath, const std::vector<std::string>& files)
{
    const std::string base = fallbackBase(ledgerPath);
    std::set<std::string> beside = announcedIn(announcedList(ledgerPath));
    std::set<std::string> fallback
        = base.empty() ? std::set<std::string>() : announcedIn(announcedList(base));
    std::set<std::string> newBeside;
    for (const auto& f : files) {
        const std::string name = fs::path(f).filename().string();
        if (inFolderOf(f, ledgerPath)) {
            newBeside.insert(name);
        } else {
            fallback.insert(name);
        }
    }
    bool fallbackChanged = false;
    if (!newBeside.empty()) {
        beside.insert(newBeside.begin(), newBeside.end());
        // A folder that refuses the list has it kept in the fallback
        // folder instead, so that its files are still named only once.
        if (!writeList(announcedList(ledgerPath), beside) && !base.empty()) {
            fallback.insert(newBeside.begin(), newBeside.end());
            fallbackChanged = true;
        }
    }
    for (const auto& f : files) {
        fallbackChanged = fallbackChanged || !inFolderOf(f, ledgerPath);
    }
    if (fallbackChanged) {
        std::error_code ec;
        fs::create_directories(folderOf(base), ec);
        // Named again at the next start when even this fails: better twice than never.
        writeList(announcedList(base), fallback);
    }
}

} // namespace vandrel
