#pragma once

#include <string>
#include <vector>

#include "platform/statement/SheetCells.h"
#include "platform/statement/Statement.h"
#include "platform/statement/StatementInput.h"

namespace vandrel {

/// Reads the tables of an HTML page (what some banks hand out as ".xls")
/// through libxml2's HTML parser and hands each table's rows to `visitor`
/// as a sheet "table N", every cell as its text, a cell spanning columns
/// followed by empty ones. Bytes that are valid UTF-8 are read as UTF-8
/// whatever the page declares, which `notes` then says; other bytes in the
/// encoding of `options`, else Windows-1252. Throws EStatementError for a
/// page over kMostWorkbookBytes, a table of more than kMostSheetRows rows,
/// a cell of more than 64 KB.
void ReadHtmlTables(StatementInput& input, const StatementOptions& options, SheetVisitor& visitor,
    std::vector<std::string>& notes);

} // namespace vandrel
