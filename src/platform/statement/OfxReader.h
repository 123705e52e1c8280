#pragma once

#include <vector>

#include "platform/statement/Statement.h"
#include "platform/statement/StatementInput.h"

namespace vandrel {

/// Reads an OFX statement: version 1 (SGML, its leaf elements unclosed,
/// the encoding in its CHARSET and ENCODING header) with a tokenizer of its
/// own, version 2 (XML) through the XML stream reader. Every STMTTRN of a
/// bank or credit-card statement is a movement: `DTPOSTED` the day, `TRNAMT`
/// the signed amount, `NAME` and `MEMO` the text. Bounded like the other
/// readers. Throws EStatementError with the line for what is not OFX.
std::vector<StatementAccount> ReadOfx(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink);

} // namespace vandrel
