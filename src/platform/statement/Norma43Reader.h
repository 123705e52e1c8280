#pragma once

#include <vector>

#include "platform/statement/Statement.h"
#include "platform/statement/StatementInput.h"

namespace vandrel {

/// Reads a Norma 43 statement (the Spanish banks' "cuaderno 43": records of
/// 80 characters, 11 an account's header, 22 a movement with its 23
/// complementary concepts, 33 the account's totals, 88 the file's end).
/// Hands each movement to `sink` and returns the accounts with the checks
/// their 33 records and the 88 record failed. Records shorter than 80
/// characters are padded, a final Ctrl-Z is ignored; dates are YYMMDD unless
/// `dayFirst`. Throws EStatementError with the record's line for anything
/// that is not Norma 43.
std::vector<StatementAccount> ReadNorma43(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink);

/// The name of a Norma 43 common concept ("04": "GIROS - TRANSFERENCIAS -
/// TRASPASOS - CHEQUES"); empty for a code it does not define.
std::string Norma43CommonConcept(std::string_view code);

/// The Spanish IBAN of bank, branch and account number (4, 4 and 10
/// digits), their control digits computed.
std::string SpanishIban(std::string_view bank, std::string_view branch, std::string_view account);

} // namespace vandrel
