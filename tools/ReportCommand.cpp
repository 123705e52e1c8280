#include "ReportCommand.h"

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include <unistd.h>

#include <QGuiApplication>

#include "filter/DateRangeFilter.h"
#include "ledger/LedgerTable.h"
#include "platform/locale/Errors.h"
#include "platform/locale/FormatSettings.h"
#include "report/QRvandrel.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

TDateTime isoDay(const std::string& text, const char* option, TDateTime otherwise)
{
    if (text.empty()) {
        return otherwise;
    }
    const auto day = FromIsoDate(text);
    if (!day) {
        throw Exception(
            std::string(option) + " " + text + " is not a date in the form YYYY-MM-DD.");
    }
    return *day;
}

// Qt's notes (a missing runtime folder and the like) are not the tool's
// output; its own errors are.
void quietQt(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "vandrel-table: %s\n", message.toLocal8Bit().constData());
    }
}

} // namespace

int ReportPdf(const ReportOptions& o, std::ostream& out, std::ostream& err)
{
    const std::string file = o.ledger.empty() ? std::string(kLedgerFileName) : o.ledger;
    std::string temp;
    try {
        const TDateTime from = isoDay(o.from, "--from", EncodeDate(1, 1, 1));
        const TDateTime to = isoDay(o.to, "--to", EncodeDate(9999, 12, 31));
        if (from > to) {
            throw Exception("--from " + o.from + " is after --to " + o.to + ".");
        }
        // Fonts and the PDF writer need a GUI application, not a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        qInstallMessageHandler(quietQt);
        static int argc = 1;
        static char name[] = "vandrel-table";
        static char* argv[] = { name, nullptr };
        QGuiApplication app(argc, argv);
        std::setlocale(LC_ALL, "");

        LedgerTable ledger;
        ledger.Table1.TableName = file;
        ledger.Table1.TableInFile = kLedgerTableName;
        ledger.Table1.ReadOnly = true;
        ledger.Table1.SetFormatSettings(ReadFormatSettings());
        ledger.Table1.Open();
        if (!o.from.empty() || !o.to.empty()) {
            RebuildDateRangeFilter(ledger.Table1, from, to);
            SwitchDateRangeFilter(ledger.Table1, true);
        }

        // Written beside the target and named only when whole.
        const fs::path target(o.pdf);
        temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) {
            temp.clear();
            throw Exception("The PDF file cannot be written: " + o.pdf + ".");
        }
        ::close(fd);
        const int pages = RenderLedgerReportPdf(ledger.Table1, temp);
        const int entries = ledger.Table1.RecordCount();
        std::error_code ec;
        fs::permissions(temp,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                | fs::perms::others_read,
            ec);
        fs::rename(temp, o.pdf, ec);
        if (ec) {
            throw Exception("The PDF file cannot be written: " + o.pdf + ".");
        }
        temp.clear();
        out << "Wrote " << o.pdf << ": " << pages << (pages == 1 ? " page, " : " pages, ")
            << entries << (entries == 1 ? " entry" : " entries") << ".\n";
        return 0;
    } catch (const std::exception& e) {
        std::error_code ec;
        if (!temp.empty()) {
            fs::remove(temp, ec);
        }
        std::string line = e.what();
        for (char& c : line) {
            c = c == '\n' ? ' ' : c;
        }
        err << "vandrel-table: " << line << "\n";
        return 1;
    }
}

} // namespace vandrel
