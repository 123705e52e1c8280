// The benchmarks run inside one application object, so the window's
// benchmarks can build real windows (on the offscreen platform by default).
// What they measure ends in one table on the standard output; a line per
// benchmark goes to the standard error while they run.

#include <iostream>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>

#include "BenchTable.h"

using namespace vandrel::bench;

namespace {

// A benchmark without rows of its own becomes one row: its time, and the
// reference its counters name (ref_ms) when it has one.
class TableReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string unit = benchmark::GetTimeUnitString(run.time_unit);
            std::cerr << "  " << run.benchmark_name() << ": ";
            if (run.error_occurred) {
                std::cerr << "error: " << run.error_message << "\n";
                AddRow({ .measure = run.benchmark_name(),
                    .ours = 0,
                    .unit = unit,
                    .referenceName = "error: " + run.error_message });
                continue;
            }
            const double ours = run.GetAdjustedRealTime();
            std::cerr << ours << " " << unit << "\n";
            if (run.counters.count(kOwnRows) != 0) {
                continue;
            }
            BenchRow row { .measure = run.benchmark_name(), .ours = ours, .unit = unit };
            if (const auto ref = run.counters.find("ref_ms"); ref != run.counters.end()) {
                row.reference
                    = ref->second.value * (run.time_unit == benchmark::kMicrosecond ? 1e3 : 1);
                row.referenceName = "ref_ms";
            }
            AddRow(row);
        }
    }
};

// A box under the offscreen platform waits for a click nobody gives: the
// run ends at once with what the box says instead.
class BoxWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                FailRun("a box appeared",
                    box->windowTitle().toStdString() + ": " + box->text().toStdString());
            }
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    BoxWatch boxes;
    app.installEventFilter(&boxes);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(std::cout);
    return AnyGoalMissed() ? 3 : 0;
}
