#pragma once

#include <vector>

#include "platform/statement/Statement.h"
#include "platform/statement/StatementInput.h"

namespace vandrel {

/// Reads an ISO 20022 camt.053 bank-to-customer statement (any version: the
/// elements the movements need have kept their names) through an XML stream
/// reader. Every booked entry (`Sts` BOOK) is a movement: its `BookgDt`,
/// `Amt` with `CdtDbtInd`, and as text the remittance lines (`Ustrd`), else
/// the counterparty's name, else `AddtlNtryInf`. The statements (`Stmt`) of
/// one account are one account; each statement's opening balance (OPBD, or
/// PRCD) plus its entries must give its closing balance (CLBD). Throws
/// EStatementError with the line for what is not a camt.053 statement.
std::vector<StatementAccount> ReadCamt053(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink);

} // namespace vandrel
