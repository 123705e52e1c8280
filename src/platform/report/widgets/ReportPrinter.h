#pragma once

#include <stdexcept>
#include <string>

#include "platform/report/TQuickRep.h"

namespace vandrel {

/// A printing failure, with the text the error box shows.
class EPrinterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The system's printers and spooler as the print command uses them.
class ReportPrinter {
public:
    virtual ~ReportPrinter() = default;

    /// Whether any printer is installed.
    virtual bool AnyInstalled() = 0;
    /// The default printer's name; empty when none is set as the default
    /// (or the one named as the default does not exist). Throws
    /// EPrinterError when the printing system cannot be asked.
    virtual std::string DefaultPrinter() = 0;
    /// Hands a finished PDF file to the spooler as one job for printer under
    /// the document name title, with the job settings the printer offers.
    /// The file is read before this returns. Throws EPrinterError with the
    /// spooler's text when the job is refused.
    virtual void Submit(const std::string& printer, const std::string& pdfPath,
        const std::string& title, const TQRPrinterSettings& settings)
        = 0;
};

/// The real printers: presence from Qt's printer list, the default and the
/// jobs through CUPS; the default is the one lp would print on. A job asks for A4, portrait, the
/// copies of the settings, the first paper source and one-sided printing, each only when the
/// printer offers it; what it does not offer stays as its driver has it.
class SystemPrinter final : public ReportPrinter {
public:
    bool AnyInstalled() override;
    std::string DefaultPrinter() override;
    void Submit(const std::string& printer, const std::string& pdfPath, const std::string& title,
        const TQRPrinterSettings& settings) override;

    /// The spooler's number of the last job handed over; 0 before any.
    int LastJobId() const { return m_lastJobId; }

private:
    int m_lastJobId = 0;
};

} // namespace vandrel
