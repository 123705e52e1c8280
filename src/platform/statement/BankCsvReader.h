#pragma once

#include <vector>

#include "platform/statement/Statement.h"
#include "platform/statement/StatementInput.h"

namespace vandrel {

/// Reads a bank's own CSV. With no columns in `options.csv`, the header row
/// is found among the first lines by the banks' own column names and the
/// rows read as StatementTable reads a spreadsheet's (the delimiter, when
/// not given, is the one that splits that header). Else as `options.csv`
/// describes it: columns by header
/// name (the first row after the skipped lines is then the header) or all
/// by number (every row after them is data); quoted fields may hold the
/// delimiter, quotes doubled and line breaks. One account, no totals to
/// check. The account's layout tells the columns taken and the first rows.
/// Text is UTF-8 when valid, else Windows-1252. Throws EStatementError with
/// the line for a row that cannot be read, a column not found, a record of
/// more than 1 MB.
std::vector<StatementAccount> ReadBankCsv(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink);

} // namespace vandrel
