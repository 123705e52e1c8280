#pragma once

#include <functional>

#include "platform/statement/SheetCells.h"

namespace vandrel {

/// Runs `read` in a child process of its own and hands the rows it gives
/// to `visitor` in this one. The workbook libraries are C and C++ code
/// reading binary and zipped formats: on a damaged file liborcus stops the
/// process on an assertion and libfreexl has been seen to read past its
/// buffers. Whatever they do stays in the child, whose address space
/// (`budget` bytes more than it starts with) and processor time (30 s) are
/// bounded. An EStatementError (or other std::exception) `read` throws is
/// thrown here again; a child that dies is "`what` ... cannot read".
void ReadSheetsApart(const std::function<void(SheetVisitor&)>& read, SheetVisitor& visitor,
    std::size_t budget, const char* what);

} // namespace vandrel
