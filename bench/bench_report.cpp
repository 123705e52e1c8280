// The ledger report: from a click on "Imprimir" to the job handed to the
// spooler, on ledgers of 10,000 and 100,000 entries, with the memory a run
// takes; and, as the reference, a bare Qt program writing the same texts
// into a PDF.

#include <chrono>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <QApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QTimer>

#include "BenchLedger.h"
#include "ledger/LedgerTable.h"
#include "platform/widgets/TBitBtn.h"
#include "report/TForm1.h"
#include "ui/TMainForm.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

/// A ledger of `entries` entries in a folder of its own.
class ReportLedger {
public:
    explicit ReportLedger(int entries)
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "vandrel-bench-report-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        path = (m_dir / kLedgerFileName).string();
        int n = 0;
        const TDateTime start = EncodeDate(2020, 1, 1);
        CreateTableFile(
            path, kLedgerTableName, LedgerDefinition(), [&](std::vector<FieldValue>& row) {
                if (n == entries) {
                    return false;
                }
                row[1] = start + n / 10;
                row[2] = "Asiento de prueba número " + std::to_string(n);
                row[3] = (n % 1000) * 1.25;
                if (n % 2 == 0) {
                    row[4] = (n % 777) * 0.5;
                }
                ++n;
                return true;
            });
    }
    ~ReportLedger()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string path;

private:
    std::filesystem::path m_dir;
};

bool defaultIsPdfQueue()
{
    const QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty()) {
        return false;
    }
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    bool pdf = false;
    if (cups_dest_t* d = cupsGetDest(name.toUtf8().constData(), nullptr, n, dests)) {
        const char* uri = cupsGetOption("device-uri", d->num_options, d->options);
        pdf = uri && std::string_view(uri).starts_with("cups-pdf:");
    }
    cupsFreeDests(n, dests);
    return pdf;
}

/// Hands the job to a cups-pdf default queue held, so that it is measured
/// up to the spooler but never processed (it is cancelled afterwards). With
/// no such queue the file is read through instead, as a hand-over would.
class BenchPrinter final : public ReportPrinter {
public:
    bool AnyInstalled() override { return true; }
    std::string DefaultPrinter() override { return "bench"; }
    void Submit(const std::string&, const std::string& pdfPath, const std::string& title,
        const TQRPrinterSettings&) override
    {
        if (spooler) {
            cups_option_t* options = nullptr;
            int count = cupsAddOption("job-hold-until", "indefinite", 0, &options);
            const std::string queue = QPrinterInfo::defaultPrinterName().toStdString();
            lastJob = cupsPrintFile(queue.c_str(), pdfPath.c_str(), title.c_str(), count, options);
            cupsFreeOptions(count, options);
            if (lastJob == 0) {
                throw EPrinterError(cupsLastErrorString());
            }
        } else {
            std::ifstream in(pdfPath, std::ios::binary);
            std::vector<char> buffer(1 << 16);
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) { }
        }
        pdfBytes = std::filesystem::file_size(pdfPath);
    }
    void cancelLast()
    {
        if (lastJob) {
            cupsCancelJob2(CUPS_HTTP_DEFAULT, nullptr, lastJob, 1);
            lastJob = 0;
        }
    }

    bool spooler = defaultIsPdfQueue();
    int lastJob = 0;
    std::uintmax_t pdfBytes = 0;
};

/// The same page flow in a bare Qt program: texts at the same places, 43
/// rows on the first page, 45 on the others, into a PDF at 600 dpi.
double barePdfSeconds(int rows)
{
    const std::string file
        = (std::filesystem::temp_directory_path() / "vandrel-bench-bare.pdf").string();
    const auto start = Clock::now();
    {
        QPdfWriter writer(QString::fromStdString(file));
        writer.setResolution(600);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        QPainter painter(&writer);
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        painter.setFont(font);
        const double dot = 600.0 / 25.4;
        int slot = 0;
        int perPage = 43;
        for (int r = 0; r < rows; ++r) {
            if (slot == perPage) {
                writer.newPage();
                slot = 0;
                perPage = 45;
            }
            const double y = (26.4 + 5.8 * slot++) * dot;
            painter.fillRect(QRectF(10 * dot, y, 190 * dot, 5.82 * dot), Qt::white);
            painter.drawText(QPointF(10.26 * dot, y), QStringLiteral("01/01/20"));
            painter.drawText(
                QPointF(31.7 * dot, y), QStringLiteral("Asiento de prueba número %1").arg(r));
            painter.drawText(QPointF(140 * dot, y), QString::number((r % 1000) * 1.25));
            painter.drawText(QPointF(160 * dot, y), QString::number((r % 777) * 0.5));
            painter.drawText(QPointF(180 * dot, y), QString::number(r * 0.25));
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove(file);
    return seconds;
}

void BM_PrintClickToSpooler(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    ReportLedger ledger(entries);
    TMainForm form(ledger.path);
    TForm1 form1(form.Table1);
    form.SetReportHolder(&form1);
    BenchPrinter printer;
    form1.SetPrinter(&printer);
    form.show();
    QApplication::processEvents();

    long peak = 0;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, ResidentBytes()); });
    long before = 0;
    double seconds = 0;
    for (auto _ : state) {
        form.Table1.First();
        QApplication::processEvents();
        before = ResidentBytes();
        peak = before;
        sampler.start();
        const auto start = Clock::now();
        form.BitBtn1->click();
        const double run = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(run);
        seconds += run;
        sampler.stop();
        printer.cancelLast();
        if (form1.QuickRep1.RowsPrinted() != entries) {
            state.SkipWithError("the run did not print every row");
            break;
        }
    }
    const double bare = barePdfSeconds(entries);
    state.counters["pages"] = form1.QuickRep1.PageNumber();
    state.counters["pdf_MB"] = static_cast<double>(printer.pdfBytes) / (1024.0 * 1024.0);
    state.counters["run_rss_growth_MB"] = static_cast<double>(peak - before) / (1024.0 * 1024.0);
    state.counters["process_rss_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["bare_qt_pdf_ms"] = bare * 1000.0;
    state.counters["ratio_to_bare"] = seconds / static_cast<double>(state.iterations()) / bare;
    state.SetLabel(printer.spooler ? "held job on the cups-pdf queue"
                                   : "no cups-pdf queue: file read through");
}
BENCHMARK(BM_PrintClickToSpooler)
    ->Arg(10'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PrintClickToSpooler)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
