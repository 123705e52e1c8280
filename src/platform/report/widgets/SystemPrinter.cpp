#include "platform/report/widgets/ReportPrinter.h"

#include <dlfcn.h>

#include <cups/cups.h>

#include <QPrinterInfo>

namespace vandrel {

namespace {

// The library's name as the system's package (libcups2) installs it.
constexpr char kCupsLibrary[] = "libcups.so.2";

/// The functions of libcups a print run needs. The library is loaded when
/// the first run asks for the default printer, not linked: linked, it and
/// the libraries it pulls in (TLS, Kerberos, Avahi) would be loaded and bound
/// at every start, before the window can show, for a print run most sessions
/// never make.
struct Cups {
    decltype(&::cupsGetDests2) getDests2;
    decltype(&::cupsGetDest) getDest;
    decltype(&::cupsGetNamedDest) getNamedDest;
    decltype(&::cupsFreeDests) freeDests;
    decltype(&::cupsCopyDestInfo) copyDestInfo;
    decltype(&::cupsFreeDestInfo) freeDestInfo;
    decltype(&::cupsCheckDestSupported) checkDestSupported;
    decltype(&::cupsFindDestSupported) findDestSupported;
    decltype(&::ippGetCount) ippGetCount;
    decltype(&::ippGetString) ippGetString;
    decltype(&::cupsAddOption) addOption;
    decltype(&::cupsFreeOptions) freeOptions;
    decltype(&::cupsPrintFile) printFile;
    decltype(&::cupsLastErrorString) lastErrorString;
};

template <typename Function> void bind(void* library, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(::dlsym(library, name));
    if (!into) {
        throw EPrinterError(
            std::string("The printing system's library ") + kCupsLibrary + " has no " + name + ".");
    }
}

Cups load()
{
    // Kept for the rest of the run; Qt's printer list loads the same one.
    void* library = ::dlopen(kCupsLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        throw EPrinterError(std::string("The printing system's library cannot be loaded: ")
            + (why ? why : kCupsLibrary));
    }
    Cups c {};
    bind(library, "cupsGetDests2", c.getDests2);
    bind(library, "cupsGetDest", c.getDest);
    bind(library, "cupsGetNamedDest", c.getNamedDest);
    bind(library, "cupsFreeDests", c.freeDests);
    bind(library, "cupsCopyDestInfo", c.copyDestInfo);
    bind(library, "cupsFreeDestInfo", c.freeDestInfo);
    bind(library, "cupsCheckDestSupported", c.checkDestSupported);
    bind(library, "cupsFindDestSupported", c.findDestSupported);
    bind(library, "ippGetCount", c.ippGetCount);
    bind(library, "ippGetString", c.ippGetString);
    bind(library, "cupsAddOption", c.addOption);
    bind(library, "cupsFreeOptions", c.freeOptions);
    bind(library, "cupsPrintFile", c.printFile);
    bind(library, "cupsLastErrorString", c.lastErrorString);
    return c;
}

/// libcups, loaded on the first call; throws EPrinterError (and tries again
/// on the next call) when it cannot be.
const Cups& cups()
{
    static const Cups loaded = load();
    return loaded;
}

/// The destinations list of CUPS, freed on every path.
class Destinations {
public:
    Destinations()
        : m_count(cups().getDests2(CUPS_HTTP_DEFAULT, &m_dests))
    {
    }
    ~Destinations() { cups().freeDests(m_count, m_dests); }
    Destinations(const Destinations&) = delete;
    Destinations& operator=(const Destinations&) = delete;

    cups_dest_t* find(const std::string& name) const
    {
        return cups().getDest(name.c_str(), nullptr, m_count, m_dests);
    }

private:
    cups_dest_t* m_dests = nullptr;
    int m_count = 0;
};

/// Job options, freed on every path.
class Options {
public:
    ~Options() { cups().freeOptions(count, options); }
    void add(const char* name, const std::string& value)
    {
        count = cups().addOption(name, value.c_str(), count, &options);
    }
    int count = 0;
    cups_option_t* options = nullptr;
};

// Only what the printer says it supports is asked for; a printer that cannot
// tell keeps its driver's settings.
void addSupportedOptions(cups_dest_t* dest, const TQRPrinterSettings& settings, Options& options)
{
    const Cups& c = cups();
    cups_dinfo_t* info = c.copyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info) {
        return;
    }
    const auto supported = [&](const char* option, const char* value) {
        return c.checkDestSupported(CUPS_HTTP_DEFAULT, dest, info, option, value) != 0;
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
        = c.findDestSupported(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_SOURCE)) {
        const int index = settings.PaperSource;
        if (index >= 0 && index < c.ippGetCount(sources)) {
            if (const char* source = c.ippGetString(sources, index, nullptr)) {
                options.add(CUPS_MEDIA_SOURCE, source);
            }
        }
    }
    c.freeDestInfo(info);
}

} // namespace

bool SystemPrinter::AnyInstalled()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

std::string SystemPrinter::DefaultPrinter()
{
    // The default as lp finds it: LPDEST, then PRINTER, then the Default line
    // of ~/.cups/lpoptions and of the system's lpoptions, then the server's.
    // Qt's default comes from the destinations list instead, which marks no
    // destination as the default when a variable and lpoptions name the same.
    const Cups& c = cups();
    cups_dest_t* dest = c.getNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest) {
        return {};
    }
    std::string name = dest->name;
    c.freeDests(1, dest);
    return name;
}

void SystemPrinter::Submit(const std::string& printer, const std::string& pdfPath,
    const std::string& title, const TQRPrinterSettings& settings)
{
    const Cups& c = cups();
    Options options;
    {
        Destinations dests;
        if (cups_dest_t* dest = dests.find(printer)) {
            addSupportedOptions(dest, settings, options);
        }
    }
    const int job = c.printFile(
        printer.c_str(), pdfPath.c_str(), title.c_str(), options.count, options.options);
    if (job == 0) {
        throw EPrinterError(c.lastErrorString());
    }
    m_lastJobId = job;
}

} // namespace vandrel
