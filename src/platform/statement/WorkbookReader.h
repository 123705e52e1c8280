#pragma once

#include "platform/statement/SheetCells.h"
#include "platform/statement/StatementInput.h"

namespace vandrel {

/// The most bytes a workbook file may hold, and the most any one of its
/// zipped parts may unpack to: a bank's year of movements takes a small
/// part of either.
constexpr std::size_t kMostWorkbookBytes = 64u << 20;
constexpr std::size_t kMostWorkbookPartBytes = 64u << 20;

/// Reads an Office Open XML workbook (.xlsx, through libxml2) or an
/// OpenDocument spreadsheet (.ods, through liborcus) and hands its sheets'
/// rows to `visitor`, dates as days (1900 and 1904 systems), numbers with
/// the decimals their format shows, formulas by the value saved with them,
/// text from the shared strings or inline in its cell. Throws
/// EStatementError saying what and where for a workbook that cannot be
/// read, a file over kMostWorkbookBytes, a part unpacking to more than
/// kMostWorkbookPartBytes (a zip bomb), a sheet of more than kMostSheetRows
/// rows.
void ReadXlsxSheets(StatementInput& input, SheetVisitor& visitor);
void ReadOdsSheets(StatementInput& input, SheetVisitor& visitor);

/// The whole input, refused past `most` bytes.
std::string ReadWholeStatement(StatementInput& input, std::size_t most, const char* what);

} // namespace vandrel
