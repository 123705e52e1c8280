/*
 * Writes the ledger report to a PDF without a window. ReportPdf checks the options and both files
 * before it starts Qt, opens the ledger read-only, sets the date filter if a bound was given, and
 * renders into a temporary file that is committed once it proves complete. Failures along the way
 * are thrown and become one message and an exit code at the end.
 */
#include "ReportCommand.h"

#include <clocale>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>

#include <QGuiApplication>

#include "TargetFile.h"
#include "ToolErrors.h"
#include "filter/DateRangeFilter.h"
#include "ledger/LedgerTable.h"
#include "platform/file/SafeFile.h"
#include "platform/locale/Errors.h"
#include "platform/locale/FormatSettings.h"
#include "platform/report/PdfPrintCanvas.h"
#include "report/QRvandrel.h"

namespace vandrel {

namespace {

// Gives back `otherwise` for an option that was not given, and throws UsageError naming the option
// when its text is no date.
TDateTime isoDay(const std::string& text, const char* option, TDateTime otherwise)
{
    if (text.empty()) {
        return otherwise;
    }
    const auto day = FromIsoDate(text);
    if (!day) {
        throw UsageError(
            std::string(option) + " " + text + " is not a date in the form YYYY-MM-DD");
    }
    return *day;
}

// A cut PDF (a full disk, which Qt's writer does not report) is not kept.
void requireWholePdf(const std::string& written, const std::string& target)
{
    if (!IsWholePdfFile(written)) {
        throw EFileError("The file cannot be written.", target,
            "The PDF came out incomplete; the disk may be full.");
    }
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
    try {
        if (o.pdf.empty()) {
            throw UsageError("--pdf names no file");
        }
        // A missing bound becomes the earliest or latest day, so --from 2026-10-01 alone leaves
        // the end open and cannot fail the order check below.
        const TDateTime from = isoDay(o.from, "--from", EncodeDate(1, 1, 1));
        const TDateTime to = isoDay(o.to, "--to", EncodeDate(9999, 12, 31));
        if (from > to) {
            throw UsageError("--from " + o.from + " is after --to " + o.to);
        }
        RequireInputFile(file);
        // The ledger itself is passed along as a file that the PDF must not replace.
        const ExistingTarget existing = GuardTarget(o.pdf, { file }, o.force);
        // Fonts and the PDF writer need a GUI application, not a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            // Set only when the environment names no platform, and before the application is made,
            // because Qt reads it there.
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        qInstallMessageHandler(quietQt);
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static.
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
        ledger.Open();
        // With neither option no filter is set at all, and the table is reported as it was opened.
        if (!o.from.empty() || !o.to.empty()) {
            RebuildDateRangeFilter(ledger.Table1, from, to);
            SwitchDateRangeFilter(ledger.Table1, true);
        }

        // Rendering and the check for completeness both work on the temporary path. An exception
        // from either skips Commit, so a partial PDF does not become the target.
        SafeFile pdf(o.pdf, existing);
        const int pages = RenderLedgerReportPdf(ledger.Table1, pdf.TemporaryPath());
        // The message names the path the user asked for, not the temporary one.
        requireWholePdf(pdf.TemporaryPath(), o.pdf);
        const int entries = ledger.Table1.RecordCount();
        pdf.Commit();
        out << "Wrote " << o.pdf << ": " << pages << (pages == 1 ? " page, " : " pages, ")
            << entries << (entries == 1 ? " entry" : " entries") << ".\n";
        return 0;
    } catch (const std::exception& e) {
        return Failed(err, "report", e, file);
    }
}

} // namespace vandrel
