#pragma once

#include <chrono>

#include "platform/report/TQuickRep.h"
#include "platform/report/widgets/ReportPrinter.h"

namespace vandrel {

/// How often a print run processes window messages at most.
inline constexpr std::chrono::milliseconds kPrintMessageInterval { 50 };

/// The report's direct print: no preview, no dialog.
///
/// Returns at once, doing nothing, while the report runs already or when no
/// printer is installed. Throws EPrinterError "There is no default printer
/// currently selected" when printers exist but none is the default (nothing
/// is drawn, the data set is not moved). Otherwise shows the progress window
/// (when ShowProgress is on), draws the pages into a temporary PDF file at
/// the job's geometry and hands it to the default printer as one job under
/// the report's document name; "Cancel" stops the run before its next row
/// and nothing reaches the spooler. A failure during the run still hands
/// over what was drawn, then is rethrown; a spooler's refusal throws
/// EPrinterError with its text. The progress window closes and the
/// temporary file is removed however the run ends.
///
/// Before the title and before every row the run lets the window system
/// process pending messages (repaints, a click on "Cancel"), though at most
/// once per `messageInterval`: repainting the grid for each of thousands of
/// rows would cost more than printing them. Zero processes them every time.
void PrintReport(TQuickRep& report, ReportPrinter& printer,
    std::chrono::milliseconds messageInterval = kPrintMessageInterval);

/// The temporary PDF of a print run, removed when this goes.
class TemporaryPrintFile {
public:
    /// Creates an empty file in the system's temporary folder; throws
    /// EPrinterError when it cannot.
    TemporaryPrintFile();
    ~TemporaryPrintFile();
    TemporaryPrintFile(const TemporaryPrintFile&) = delete;
    TemporaryPrintFile& operator=(const TemporaryPrintFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace vandrel
