// The ledger report: from a click on "Imprimir" to the job handed to the
// spooler on 10,000 entries, beside a bare Qt program writing the same texts
// into a PDF, interleaved; and the peak memory a run on a million entries
// adds to the process (its own peak, reset before the run).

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
#include "BenchTable.h"
#include "BenchTiming.h"
#include "ledger/LedgerTable.h"
#include "platform/widgets/TBitBtn.h"
#include "report/TForm1.h"
#include "ui/TMainForm.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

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

// One print run from the click, on a window already shown.
struct PrintWindow {
    TMainForm form;
    TForm1 form1 { form.Table1 };
    BenchPrinter printer;

    explicit PrintWindow(int entries)
        : form(BenchLedgerPath(entries))
    {
        form.SetReportHolder(&form1);
        form1.SetPrinter(&printer);
        form.show();
        QApplication::processEvents();
    }

    // Seconds from the click to the job handed over; `added` gets the
    // process's peak during the run over what it held before.
    double run(int entries, long* added = nullptr)
    {
        form.Table1.First();
        QApplication::processEvents();
        ResetPeakResident();
        const long before = ResidentBytes();
        const auto start = Clock::now();
        form.BitBtn1->click();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (added) {
            *added = PeakResidentBytes() - before;
        }
        printer.cancelLast();
        if (form1.QuickRep1.RowsPrinted() != entries) {
            FailRun("print run", "the run did not print every row");
        }
        return seconds;
    }
};

// The 10k run beside the bare Qt program writing the same texts, the two
// interleaved; the first run of each is the first call.
void BM_PrintClickToSpooler(benchmark::State& state)
{
    for (auto _ : state) {
        PrintWindow w(kSmallLedger);
        std::vector<double> ours;
        std::vector<double> bare;
        for (int i = 0; i < 5; ++i) {
            ours.push_back(w.run(kSmallLedger) * 1e3);
            bare.push_back(barePdfSeconds(kSmallLedger) * 1e3);
        }
        const std::string via
            = w.printer.spooler ? "" : " (no cups-pdf queue: the file read through)";
        AddRow({ .measure = "print run, click to spooler, first call" + via,
            .size = SizeName(kSmallLedger),
            .ours = ours.front(),
            .reference = bare.front(),
            .referenceName = "bare Qt PDF of the same texts",
            .goal = "<= 1.3x",
            .met = ours.front() <= 1.3 * bare.front() });
        AddRow({ .measure = "print run, click to spooler, median of 5" + via,
            .size = SizeName(kSmallLedger),
            .ours = Median(ours),
            .reference = Median(bare),
            .referenceName = "bare Qt PDF of the same texts",
            .goal = "<= 1.3x",
            .met = Median(ours) <= 1.3 * Median(bare) });
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_PrintClickToSpooler)->Iterations(1)->Unit(benchmark::kMillisecond);

// What a run on a million entries adds to the process's peak memory: the
// first run on a window just shown (the data set reads the rest of its row
// list and fills SQLite's page cache, bounded at 2 MB, on the way), and a
// second run, which adds only what the report itself holds.
void BM_PrintRunMemory(benchmark::State& state)
{
    for (auto _ : state) {
        PrintWindow w(kBenchEntries);
        for (const char* run : { "first run", "second run" }) {
            long added = 0;
            const double seconds = w.run(kBenchEntries, &added);
            const double mb = static_cast<double>(added) / (1024.0 * 1024.0);
            AddRow({ .measure = std::string("print run, peak memory added, ") + run,
                .size = SizeName(kBenchEntries),
                .ours = mb,
                .unit = "MB",
                .goal = "<= 2 MB",
                .met = mb <= 2 });
            AddRow({ .measure = std::string("print run, click to spooler, ") + run,
                .size = SizeName(kBenchEntries),
                .ours = seconds * 1e3 });
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_PrintRunMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
