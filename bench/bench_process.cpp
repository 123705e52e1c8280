// The whole program on a million entries: from starting the process to its
// window being shown on a real X display, and the resident memory it then has.

#include <chrono>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "BenchLedger.h"

using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

bool windowShown(const QString& display)
{
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^Vandrel$") });
    search.waitForFinished(2000);
    return search.exitStatus() == QProcess::NormalExit && search.exitCode() == 0;
}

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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(folder);
        const auto start = Clock::now();
        program.start(QStringLiteral(VANDREL_PROGRAM), {});
        program.waitForStarted();
        while (!windowShown(display) && program.state() == QProcess::Running) {
            QThread::msleep(2);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        QThread::msleep(300);
        rss = residentMegabytes(program.processId());
        program.terminate();
        program.waitForFinished(5000);
    }
    state.counters["process_rss_MB"] = rss;
}
BENCHMARK(BM_ProcessToShownWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
