#include "ledger/LedgerRecovery.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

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
    return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

// The list of recovery files already named, hidden beside the ledger.
fs::path announcedList(const std::string& ledgerPath)
{
    // Appended piece by piece: GCC 12 takes "." + a temporary string for an
    // overlapping copy (-Wrestrict).
    std::string name = ".";
    name += fs::path(ledgerPath).filename().string();
    name += ".recovered-announced";
    return folderOf(ledgerPath) / name;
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
    for (const LedgerColumn* c : StoredLedgerColumns()) {
        const TField& f = ledger.FieldOf(*c);
        // A new entry has no number until it is saved.
        if (f.IsNull()
            || (c->kind == FieldKind::AutoInc && ledger.Table1.State() == DataSetState::Insert)) {
            continue;
        }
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

std::string WriteRecoveryFile(
    const std::string& ledgerPath, const RecoveredEntry& recovered, std::time_t when)
{
    const std::string bytes = RecoveryCsv(recovered);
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
        SafeFile list(announcedList(ledgerPath).string(), ExistingTarget::Replace);
        list.Write(bytes);
        list.Commit();
    } catch (const Exception&) {
        // Named again at the next start: better twice than never.
    }
}

} // namespace vandrel
