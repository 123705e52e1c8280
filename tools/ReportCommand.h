#pragma once

#include <iosfwd>
#include <string>

namespace vandrel {

struct ReportOptions {
    std::string ledger; ///< empty: vdr.db
    std::string pdf;
    std::string from; ///< ISO date, empty: from the first entry
    std::string to; ///< ISO date, empty: to the last entry
    bool force = false; ///< replace an existing file that is not a ledger
};

/// The ledger report of the window's print command, as a PDF file: the same
/// report definition and engine, the same date-range filter, the regional
/// settings of the environment. Needs no display. Returns the exit code.
int ReportPdf(const ReportOptions& options, std::ostream& out, std::ostream& err);

} // namespace vandrel
