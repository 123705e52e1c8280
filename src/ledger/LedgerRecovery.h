#pragma once

// An entry the session's end could not save, kept in a CSV file beside the
// ledger: vdr.db.recovered-<date>-<time>.csv, in the form import-csv reads,
// with two more columns (ignored by import-csv) saying why it was not saved
// and what was typed into a cell without being applied. The next start
// names each such file once.

#include <ctime>
#include <string>
#include <vector>

#include "ledger/LedgerEntry.h"

namespace vandrel {

class LedgerTable;

/// What a recovery file holds of one entry.
struct RecoveredEntry {
    LedgerEntry entry; ///< the fields as they were applied; ID empty for a new entry
    std::string reason; ///< why it could not be saved
    std::string unapplied; ///< "Fecha: 31/2/99" for text left in a cell; may be empty
};

/// The columns a recovery file has after the ledger's CSV columns.
inline constexpr const char* kRecoveryColumns = "Motivo,Texto sin aplicar";

/// The entry `Table1` presents (the pending one while editing or
/// inserting), its ID empty for a new entry.
LedgerEntry PresentedEntry(const LedgerTable& ledger);

/// The whole file: the header and one line for the entry.
std::string RecoveryCsv(const RecoveredEntry& recovered);

/// `<ledger>.recovered-YYYY-MM-DD-HHMMSS.csv` for the local time `when`.
std::string RecoveryFileName(const std::string& ledgerPath, std::time_t when);

/// Where recovery files go when the ledger's folder refuses them:
/// $XDG_STATE_HOME/vandrel/recovered, by default
/// ~/.local/state/vandrel/recovered; "" when there is no home to put it in.
std::string RecoveryFallbackFolder();

/// Writes the recovery file for `recovered` beside the ledger, named after
/// `when` (one second later while that name is taken), whole or not at
/// all; returns its path. When the ledger's folder refuses it (read-only,
/// full, gone), it goes to the fallback folder as
/// `<ledger name>.<hash of its path>.recovered-….csv`. Throws EFileError
/// when it can be written in neither.
std::string WriteRecoveryFile(
    const std::string& ledgerPath, const RecoveredEntry& recovered, std::time_t when);

/// The recovery files of the ledger, beside it and in the fallback folder,
/// that no start has named yet, oldest first.
std::vector<std::string> UnannouncedRecoveryFiles(const std::string& ledgerPath);

/// Notes that `files` have been named, so that later starts stay silent
/// about them, whatever their names hold; the list beside the ledger, or
/// in the fallback folder when the ledger's folder refuses it. Best effort:
/// when neither takes it, they are named again.
void MarkRecoveryFilesAnnounced(
    const std::string& ledgerPath, const std::vector<std::string>& files);

} // namespace vandrel
