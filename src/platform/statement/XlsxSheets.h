#pragma once

// The parts of an Office Open XML workbook, streamed out of its zip through
// libxml2's SAX2 parser into the rows of its sheets.

#include <string>
#include <string_view>

#include "platform/statement/SheetCells.h"

namespace vandrel {

/// A cell reference in the A1 style ("B5", "$C$12") as its row and column,
/// from 0; false when it is none.
bool ParseCellReference(std::string_view ref, long& row, long& column);

/// Hands the sheets of the xlsx in `bytes` (a zip whose parts' declared
/// sizes were checked) to `visitor` in the workbook's order: text from the
/// shared strings or inline in its cell, formulas by their saved value,
/// numbers with the decimals their style shows, days of the 1900 or 1904
/// system. Each part is bounded to `mostPartBytes` as it unpacks; a part
/// that is not well-formed or declares a document type, a sheet past
/// kMostSheetRows rows or shared strings past 64 MB are EStatementError.
void ReadXlsxParts(const std::string& bytes, std::size_t mostPartBytes, SheetVisitor& visitor);

} // namespace vandrel
