#pragma once

#include <vector>

#include "platform/statement/Statement.h"
#include "platform/statement/StatementInput.h"

namespace vandrel {

/// Reads a QIF file (Quicken's interchange format: "!Type:Bank" sections of
/// records, one field a line, each record ended by "^"). The records of the
/// cash account types (Bank, Cash, CCard, Oth A, Oth L) are movements: `D`
/// the day, `T` (or `U`) the amount, `P` and `M` the text; lists,
/// investments and memorised records are left out. "!Account" blocks name
/// the accounts that follow. QIF never says its date order: it is the one
/// order in which every date of the file is a day, or `options.dateOrder`.
/// Text is UTF-8 when valid, else Windows-1252. Throws EStatementError with
/// the line for what cannot be read, and when the dates leave the order open.
std::vector<StatementAccount> ReadQif(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink);

} // namespace vandrel
