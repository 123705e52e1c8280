#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/statement/Statement.h"
#include "platform/statement/StatementInput.h"

namespace vandrel {

enum class StatementFormat {
    Unknown,
    Norma43,
    Camt053,
    Qif,
    Ofx,
    BankCsv, ///< told by a header row naming a date and an amount column
    Xlsx,
    Xls,
    Ods,
    Html, ///< an HTML page's table, as some banks hand out for ".xls"
};

/// The format the first bytes of a statement are in, by their content alone
/// (never the file's name); Unknown when they fit none.
StatementFormat DetectStatementFormat(std::string_view head);

/// Whether a statement of the format is unpacked and parsed whole (a
/// workbook, an HTML page) rather than read as it goes.
bool IsReadWhole(StatementFormat format);

/// "Norma 43", as the summary names it.
std::string_view StatementFormatName(StatementFormat format);

/// The format an option names ("n43"); nullopt for a name it does not know.
std::optional<StatementFormat> StatementFormatOption(std::string_view name);

/// The names StatementFormatOption knows, for the option's help.
std::string_view StatementFormatOptionNames();

/// The names of the formats DetectStatementFormat tells.
std::string_view StatementFormatsByContent();

/// Reads the statement with the reader of its format; see each reader.
std::vector<StatementAccount> ReadStatement(StatementFormat format, StatementInput& input,
    const StatementOptions& options, const MovementSink& sink);

} // namespace vandrel
