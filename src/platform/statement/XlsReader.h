#pragma once

#include "platform/statement/SheetCells.h"
#include "platform/statement/StatementInput.h"

namespace vandrel {

/// Reads an Excel 97-2003 workbook (.xls, BIFF8) through libfreexl and hands
/// its sheets' rows to `visitor`: date cells as days in the workbook's own
/// date system, numbers as stored, text as UTF-8. Throws EStatementError
/// saying what and where for a workbook that cannot be read or is
/// protected, a file over kMostWorkbookBytes, a sheet of more than
/// kMostSheetRows rows.
void ReadXlsSheets(StatementInput& input, SheetVisitor& visitor);

} // namespace vandrel
