#include "platform/report/widgets/ReportPrinter.h"

#include <cups/cups.h>

#include <QPrinterInfo>

namespace vandrel {

namespace {

/// The destinations list of CUPS, freed on every path.
class Destinations {
public:
    Destinations()
        : m_count(cupsGetDests2(CUPS_HTTP_DEFAULT, &m_dests))
    {
    }
    ~Destinations() { cupsFreeDests(m_count, m_dests); }
    Destinations(const Destinations&) = delete;
    Destinations& operator=(const Destinations&) = delete;

    cups_dest_t* find(const std::string& name) const
    {
        return cupsGetDest(name.c_str(), nullptr, m_count, m_dests);
    }

private:
    cups_dest_t* m_dests = nullptr;
    int m_count = 0;
};

/// Job options, freed on every path.
class Options {
public:
    ~Options() { cupsFreeOptions(count, options); }
    void add(const char* name, const std::string& value)
    {
        count = cupsAddOption(name, value.c_str(), count, &options);
    }
    int count = 0;
    cups_option_t* options = nullptr;
};

// Only what the printer says it supports is asked for; a printer that cannot
// tell keeps its driver's settings.
void addSupportedOptions(cups_dest_t* dest, const TQRPrinterSettings& settings, Options& options)
{
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info) {
        return;
    }
    const auto supported = [&](const char* option, const char* value) {
        return cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest, info, option, value) != 0;
    };
    if (supported(CUPS_MEDIA, CUPS_MEDIA_A4)) {
        options.add(CUPS_MEDIA, CUPS_MEDIA_A4);
    }
    if (supported(CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT)) {
        options.add(CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT);
    }
    const std::string copies = std::to_string(settings.Copies);
    if (supported(CUPS_COPIES, copies.c_str())) {
        options.add(CUPS_COPIES, copies);
    }
    if (!settings.Duplex && supported(CUPS_SIDES, CUPS_SIDES_ONE_SIDED)) {
        options.add(CUPS_SIDES, CUPS_SIDES_ONE_SIDED);
    }
    if (ipp_attribute_t* sources
        = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_SOURCE)) {
        const int index = settings.PaperSource;
        if (index >= 0 && index < ippGetCount(sources)) {
            if (const char* source = ippGetString(sources, index, nullptr)) {
                options.add(CUPS_MEDIA_SOURCE, source);
            }
        }
    }
    cupsFreeDestInfo(info);
}

} // namespace

bool SystemPrinter::AnyInstalled()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

std::string SystemPrinter::DefaultPrinter()
{
    return QPrinterInfo::defaultPrinterName().toStdString();
}

void SystemPrinter::Submit(const std::string& printer, const std::string& pdfPath,
    const std::string& title, const TQRPrinterSettings& settings)
{
    Options options;
    {
        Destinations dests;
        if (cups_dest_t* dest = dests.find(printer)) {
            addSupportedOptions(dest, settings, options);
        }
    }
    const int job = cupsPrintFile(
        printer.c_str(), pdfPath.c_str(), title.c_str(), options.count, options.options);
    if (job == 0) {
        throw EPrinterError(cupsLastErrorString());
    }
    m_lastJobId = job;
}

} // namespace vandrel
