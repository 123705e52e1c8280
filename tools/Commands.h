#pragma once

// The subcommands of vandrel-table. Each returns the exit code; messages go
// to `out` (results) and `err` (one line per error).

#include <iosfwd>
#include <memory>
#include <string>

#include "platform/db/TableStore.h"

namespace vandrel {

struct ImportParadoxOptions {
    std::string source;
    std::string target; ///< empty: vdr.db in the working directory
    int codePage = 0; ///< 0: the table's own
};
int ImportParadox(const ImportParadoxOptions& options, std::ostream& out, std::ostream& err);

struct ExportCsvOptions {
    std::string ledger; ///< empty: vdr.db
    std::string output; ///< empty: standard output
};
int ExportCsv(const ExportCsvOptions& options, std::ostream& out, std::ostream& err);

struct ImportCsvOptions {
    std::string input;
    std::string target; ///< empty: vdr.db
    bool skipBad = false;
};
int ImportCsv(const ImportCsvOptions& options, std::ostream& out, std::ostream& err);

/// The ledger's stored fields bound on a store of their own, its columns
/// checked as the program's opening checks them. Throws Exception.
std::unique_ptr<TableStore> OpenLedgerStore(const std::string& file, bool readOnly);

int CheckLedger(const std::string& ledger, std::ostream& out, std::ostream& err);

} // namespace vandrel
