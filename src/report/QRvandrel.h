#pragma once

#include <string>

#include "platform/report/TQuickRep.h"

namespace vandrel {

class TTable;

/// The ledger report `QuickRep1` bound to table: A4 portrait, 10 mm
/// margins, the title "( Vandrel )", the headings Fecha, Concepto, Debe,
/// Haber and Saldo, one line per row (date, text, the two amounts and their
/// difference) and a footer with the credit text and "Page " and the
/// number. The table must outlive the report.
TQuickRep LedgerReport(TTable& table);

/// The text the footer carries at its left.
extern const char* const kLedgerReportCredit;

/// Writes the ledger report of table's current view (its rows in order, a
/// filter applying) into a PDF file at pdfPath, page for page as the printer
/// would get it: A4 portrait, positions from the paper's corner. Like a
/// print it walks table from its first row to its end, so a pending entry is
/// saved (or an unchanged one dropped) first and table is left on its last
/// row; amounts and dates follow table's regional settings
/// (TTable::SetFormatSettings). An empty view gives one page with the footer
/// only.
///
/// Needs a QGuiApplication (QT_QPA_PLATFORM=offscreen serves; no Qt Widgets
/// are used) and an open table. Returns the number of pages written. Throws
/// std::runtime_error when the file cannot be written, and the data set's
/// EDatabaseError when its first move fails (the file then holds what was
/// drawn).
int RenderLedgerReportPdf(TTable& table, const std::string& pdfPath);

} // namespace vandrel
