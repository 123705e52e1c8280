#pragma once

// The subcommands of vandrel-table. Each returns the exit code (ExitCode in
// ToolErrors.h); messages go to `out` (results) and `err` (one line per
// error, "vandrel-table: <subcommand>: ...").

#include <iosfwd>
#include <string>

namespace vandrel {

struct CreateOptions {
    std::string file; ///< empty: vdr.db
    bool demo = false;
    bool force = false; ///< replace an existing file that is not a ledger
};
int CreateLedger(const CreateOptions& options, std::ostream& out, std::ostream& err);

struct ImportParadoxOptions {
    std::string source;
    std::string target; ///< empty: vdr.db in the working directory
    int codePage = 0; ///< for a table that names none
    bool force = false;
    int forceCodePage = 0; ///< read the text in this page whatever the table names
};
int ImportParadox(const ImportParadoxOptions& options, std::ostream& out, std::ostream& err);

struct ExportCsvOptions {
    std::string ledger; ///< empty: vdr.db
    std::string output; ///< empty: standard output
    bool force = false;
    bool allColumns = false; ///< the table's other columns too, after the five
};
int ExportCsv(const ExportCsvOptions& options, std::ostream& out, std::ostream& err);

struct ImportCsvOptions {
    std::string input;
    std::string target; ///< empty: vdr.db
    bool skipBad = false;
    bool force = false;
    /// keep values the fields cannot read as they come (as export-csv
    /// wrote them), listed, instead of refusing their rows
    bool asStored = false;
};
int ImportCsv(const ImportCsvOptions& options, std::ostream& out, std::ostream& err);

int CheckLedger(const std::string& ledger, std::ostream& out, std::ostream& err);

struct SummaryOptions {
    std::string ledger; ///< empty: vdr.db
    std::string from; ///< ISO date, empty: from the first entry
    std::string to; ///< ISO date, empty: to the last entry
    std::string by; ///< "", "month" or "year"
    bool csv = false;
};
int Summary(const SummaryOptions& options, std::ostream& out, std::ostream& err);

} // namespace vandrel
