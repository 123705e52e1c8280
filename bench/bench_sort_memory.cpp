// The memory a sorted ledger costs: a program that sorts by a title's field
// and reads the first sorted rows, both ways, beside the sqlite3 shell's
// ORDER BY of the same key, each its own process measured in the same run.

#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "BenchLedger.h"
#include "BenchProcess.h"
#include "BenchTable.h"

namespace vandrel::bench {
namespace {

// Runs the sorting program and the sqlite3 shell one after the other for each ledger size and key,
// and adds two table rows per pair: peak memory and time. Our time is the figure the program
// itself reports through the output file, while the shell's is that of its whole run. Goals are
// set only for the large ledger.
void BM_SortMemory(benchmark::State& state)
{
    struct Key {
        const char* field;
        const char* orderBy;
    };
    // The balance is computed from two columns that may be null. Without coalesce one null would
    // make the whole key null; with it, Debe 12.50 and a null Haber sort as -12.50.
    const Key keys[] = { { "Fecha", "Fecha" }, { "Concepto", "Concepto" },
        { "Saldo", "coalesce(Haber, 0) - coalesce(Debe, 0)" } };
    for (auto _ : state) {
        for (const int entries : { kBenchEntries, kLargeLedger }) {
            // Ten million only when a run before made that ledger.
            if (entries == kLargeLedger && !BenchLedgerMade(entries)) {
                continue;
            }
            const std::string path = BenchLedgerPath(entries);
            // The process id keeps two benchmark runs at the same time from sharing this file.
            const std::string output = std::filesystem::temp_directory_path()
                / ("vandrel-bench-sort-" + std::to_string(::getpid()));
            for (const Key& key : keys) {
                const ProcessRun ours = RunProcess({ VANDREL_BENCH_SORT, path, key.field }, output);
                double ms = 0;
                std::ifstream(output) >> ms;
                // ID breaks ties, so equal keys still have a fixed order. The rows go to
                // /dev/null, which keeps disk writes out of the shell's time.
                const ProcessRun shell = RunProcess(
                    { "sqlite3", "-readonly", path,
                        std::string("SELECT rowid FROM vdr ORDER BY ") + key.orderBy + ", ID" },
                    "/dev/null");
                const double shellMs = shell.seconds * 1e3;
                // Checked before any row is added, so a failed run's figures never reach the
                // table.
                if (ours.status != 0 || shell.status != 0) {
                    FailRun("sort memory", "a sorting program failed");
                }
                const std::string size = SizeName(entries);
                const bool large = entries == kLargeLedger;
                // The memory goal is a fixed ceiling, not a ratio to the shell. On the smaller
                // ledger met stays empty, neither passed nor failed.
                AddRow({ .measure = std::string("sort by ") + key.field
                        + " both ways: peak memory of the program",
                    .size = size,
                    .ours = ours.peakMegabytes,
                    .unit = "MB",
                    .reference = shell.peakMegabytes,
                    .referenceName = "sqlite3 ORDER BY, its peak",
                    .goal = large ? "<= 64 MB" : "",
                    .met = large ? std::optional(ours.peakMegabytes <= 64) : std::nullopt });
                // Here the goal is relative: if the shell takes 5000 ms, up to 6000 ms passes.
                AddRow(
                    { .measure = std::string("sort by ") + key.field + " to the first sorted rows",
                        .size = size,
                        .ours = ms,
                        .reference = shellMs,
                        .referenceName = "sqlite3 ORDER BY, whole run",
                        .goal = large ? "<= 1.2x" : "",
                        .met = large ? std::optional(ms <= 1.2 * shellMs) : std::nullopt });
            }
            std::filesystem::remove(output);
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_SortMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vandrel::bench
