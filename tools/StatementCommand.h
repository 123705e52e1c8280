#pragma once

// vandrel-table import-statement: a bank's statements appended to a ledger.

#include <iosfwd>
#include <string>
#include <vector>

#include "ledger/LedgerEntry.h"
#include "platform/statement/Statement.h"

namespace vandrel {

struct ImportStatementOptions {
    std::vector<std::string> statements;
    std::string ledger; ///< empty: vdr.db
    std::string format = "auto";
    std::string encoding = "auto";
    std::string dateOrder; ///< QIF: dmy, mdy or ymd; empty: guessed
    std::string account; ///< the one account to import of a file of several
    bool dayFirst = false;
    /// A bank's CSV: its columns (names or numbers from 1) and forms.
    std::string csvDate;
    std::string csvConcept; ///< one column, or several joined by commas
    std::string csvAmount;
    std::string csvDebit;
    std::string csvCredit;
    std::string csvDateFormat = "dd/mm/yyyy";
    bool csvDecimalComma = false; ///< QIF's too
    bool decimalPoint = false; ///< QIF: amounts are written 1,234.56
    int csvSkip = 0;
    std::string csvDelimiter;
    bool ignoreTotals = false;
    bool dryRun = false;
    bool verbose = false;
};

/// Appends the movements of the statements to an existing ledger, in one
/// transaction, skipping those the ledger already holds (see
/// StatementEntryKey). Every statement is read and checked before the
/// ledger is touched; a refusal is one line on `err` and leaves the ledger as
/// it was. Returns the exit code.
int ImportStatement(const ImportStatementOptions& options, std::ostream& out, std::ostream& err);

/// The ledger entry a movement becomes: `Fecha` the booking day, a charge in
/// `Debe` and a credit in `Haber` as positive amounts, `Concepto` the
/// movement's text cut to what the field keeps at a word boundary, the cut
/// marked with "…".
LedgerEntry LedgerEntryOfMovement(const Movement& movement);

/// `text` when it has at most `length` characters; else as many of its
/// first words as fit with "…" after them (a first word too long for that is
/// cut inside).
std::string CutAtWord(const std::string& text, std::size_t length);

} // namespace vandrel
