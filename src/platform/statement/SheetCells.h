#pragma once

// A spreadsheet's cells as the workbook readers hand them over, one row at a
// time, to whoever makes movements of them.

#include <string>
#include <vector>

#include "platform/locale/DateTime.h"

namespace vandrel {

/// One cell as the bank wrote it: text, a number with the decimals its
/// format shows, or a day.
struct SheetCell {
    enum class Kind {
        Empty,
        Text,
        Number,
        Date,
    };
    Kind kind = Kind::Empty;
    std::string text; ///< Text: UTF-8 as written
    double number = 0; ///< Number: the value; Date: the TDateTime
    int decimals = -1; ///< Number: decimals its format shows; -1 when not told
};

/// One row of a sheet: its number as the spreadsheet shows it (from 1) and
/// its cells from the first column, empty ones included.
struct SheetRow {
    long number = 0;
    std::vector<SheetCell> cells;
};

/// Where a workbook reader hands its sheets, in the workbook's order.
class SheetVisitor {
public:
    virtual ~SheetVisitor() = default;
    /// A sheet begins; false when its rows are not wanted.
    virtual bool BeginSheet(const std::string& name) = 0;
    /// A row holding at least one cell that is not empty, in order.
    virtual void Row(const SheetRow& row) = 0;
    virtual void EndSheet() = 0;
};

/// The most rows with values a sheet may hold: well over any month's, or
/// year's, movements of a bank account.
constexpr long kMostSheetRows = 500000;
/// The most columns a row may hold.
constexpr int kMostSheetColumns = 1024;

} // namespace vandrel
