#include "platform/report/widgets/PrintReport.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

#include "platform/report/PdfPrintCanvas.h"
#include "platform/report/widgets/TQRProgressForm.h"

namespace vandrel {

namespace {

const char* const kNoDefaultPrinter = "There is no default printer currently selected";
const char* const kIncompletePrintFile
    = "The print file came out incomplete; the disk holding temporary files may be full.";

/// The report's hooks for one run, put back however the run ends.
///
/// The program's windows (the progress window aside) paint only while
/// messages are processed: the grid follows every row the run moves to, and
/// scrolling its picture one row at a time, thousands of times, would cost
/// more than the printing; at each processing it shows where the run is.
class RunHooks {
public:
    RunHooks(TQuickRep& report, TQRProgressForm* progress, std::chrono::milliseconds interval)
        : m_report(report)
        , m_process(std::move(report.ProcessMessages))
        , m_progress(std::move(report.OnProgress))
    {
        // With messages before every row each row is painted anyway.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (interval.count() > 0 && w != progress && w->isVisible() && w->updatesEnabled()) {
                m_held.emplace_back(w);
            }
        }
        hold(true);
        report.ProcessMessages = [this, clock = QElapsedTimer(), interval]() mutable {
            if (!clock.isValid() || clock.elapsed() >= interval.count()) {
                hold(false);
                QApplication::processEvents();
                hold(true);
                clock.start();
            }
        };
        if (progress) {
            report.OnProgress = [progress](int value) { progress->SetProgress(value); };
        } else {
            report.OnProgress = nullptr;
        }
    }
    ~RunHooks()
    {
        hold(false);
        m_report.ProcessMessages = std::move(m_process);
        m_report.OnProgress = std::move(m_progress);
    }
    RunHooks(const RunHooks&) = delete;
    RunHooks& operator=(const RunHooks&) = delete;

private:
    void hold(bool on)
    {
        for (const QPointer<QWidget>& w : m_held) {
            if (w) {
                w->setUpdatesEnabled(!on);
            }
        }
    }

    TQuickRep& m_report;
    std::function<void()> m_process;
    std::function<void(int)> m_progress;
    std::vector<QPointer<QWidget>> m_held;
};

} // namespace

TemporaryPrintFile::TemporaryPrintFile()
{
    std::string pattern
        = (std::filesystem::temp_directory_path() / "vandrel-print-XXXXXX.pdf").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) {
        throw EPrinterError(std::string("Cannot create the print file: ") + std::strerror(errno));
    }
    ::close(fd);
    m_path = pattern;
}

TemporaryPrintFile::~TemporaryPrintFile()
{
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
}

void PrintReport(
    TQuickRep& report, ReportPrinter& printer, std::chrono::milliseconds messageInterval)
{
    if (!report.Available() || !printer.AnyInstalled()) {
        return;
    }
    const std::string destination = printer.DefaultPrinter();
    if (destination.empty()) {
        throw EPrinterError(kNoDefaultPrinter);
    }

    // The window the user printed from gets the keyboard back afterwards.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    struct Reactivate {
        const QPointer<QWidget>& window;
        ~Reactivate()
        {
            if (window) {
                window->activateWindow();
            }
        }
    };
    const Reactivate reactivate { previous }; // after the progress window has gone
    std::unique_ptr<TQRProgressForm> progress;
    if (report.ShowProgress) {
        progress = std::make_unique<TQRProgressForm>();
        progress->OnCancel = [&report] { report.RequestCancel(); };
        progress->show();
    }
    RunHooks hooks(report, progress.get(), messageInterval);

    TemporaryPrintFile file;
    TQRRunResult result = TQRRunResult::NotStarted;
    std::exception_ptr failure;
    {
        PdfPrintCanvas canvas(file.Path());
        try {
            result = report.Run(canvas);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    progress.reset();
    if (failure) {
        // What was drawn before the failure is a document of its own and
        // goes to the printer (unless not even the file could be begun); the
        // failure is what the user is told.
        if (IsWholePdfFile(file.Path())) {
            try {
                printer.Submit(
                    destination, file.Path(), report.DocumentName(), report.PrinterSettings);
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }
    if (result == TQRRunResult::Completed) {
        if (!IsWholePdfFile(file.Path())) {
            // A full disk: Qt's writer left a cut file and said nothing.
            throw EPrinterError(kIncompletePrintFile);
        }
        printer.Submit(destination, file.Path(), report.DocumentName(), report.PrinterSettings);
    }
}

} // namespace vandrel
