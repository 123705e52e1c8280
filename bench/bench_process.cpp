// The whole program on a million entries: from starting the process to its
// window being shown on a real X display, and the resident memory it then has.

#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "BenchLedger.h"
#include "BenchTiming.h"

using namespace vandrel::bench;

namespace {

double residentMegabytes(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return 0;
}

void BM_ProcessToShownWindow(benchmark::State& state)
{
    const QString display = qEnvironmentVariable("VANDREL_BENCH_DISPLAY");
    if (display.isEmpty()) {
        state.SkipWithError("no X display for the whole program (bench/run starts one)");
        return;
    }
    const QString folder = QFileInfo(QString::fromStdString(BenchLedgerPath())).absolutePath();
    double rss = 0;
    for (auto _ : state) {
        QProcess program;
        state.SetIterationTime(StartUntilShown(
            program, display, QStringLiteral(VANDREL_PROGRAM), folder, QStringLiteral("Vandrel")));
        QThread::msleep(300);
        rss = residentMegabytes(program.processId());
        program.terminate();
        program.waitForFinished(5000);
    }
    state.counters["process_rss_MB"] = rss;
}
BENCHMARK(BM_ProcessToShownWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
