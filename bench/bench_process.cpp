// The whole program on ledgers of 10k, 1M and 10M entries, on a real X
// display under a window manager: from starting the process to the first
// paint of its window that shows rows of entries, the grid's keys from that
// paint on, and the memory of that process alone. References run
// interleaved with ours, at the size of our window: a bare Qt window for the
// start, a plain QTableView over a model of as many rows for the start, the
// keys and the memory.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchLedger.h"
#include "BenchProcess.h"
#include "BenchPrograms.h"
#include "BenchTable.h"
#include "BenchTiming.h"

using namespace vandrel::bench;

namespace {

// Both benchmarks drive separate programs through WindowProgram, a new one for each start or key
// run, and gather raw samples by ledger size before they add a row to the table. startOnce and
// keysOnce take such a program, carry it through to Stop and append what it gave, so ours and the
// references pass through the same steps. Samples stay in seconds or megabytes until ms() converts
// the times for the rows. Each benchmark does its own repeating inside one iteration and sets
// kOwnRows, so that the reporter adds no row for the total.
constexpr int kStarts = 5;
// The rows look up kSmallLedger and kLargeLedger by name in maps filled from this list, so both
// must stay in it: operator[] would otherwise make empty figures and the medians would have no
// samples.
const std::vector<int> kSizes { kSmallLedger, kBenchEntries, kLargeLedger };

struct StartFigures {
    std::vector<double> seconds;
    std::vector<double> drawingSeconds;
    std::vector<double> steadyMegabytes;
    std::vector<double> peakMegabytes;
};

WindowProgram vandrelIn(int entries)
{
    return VandrelOn(entries);
}

WindowProgram bareTable(int entries)
{
    return BareTableOf(entries);
}

void startOnce(WindowProgram&& p, StartFigures& into)
{
    into.seconds.push_back(p.StartToFirstPaint());
    into.drawingSeconds.push_back(p.StartToFirstDrawing());
    NoteProgramWindow(p);
    p.WaitIdle();
    into.steadyMegabytes.push_back(p.ResidentMegabytes());
    into.peakMegabytes.push_back(p.Stop());
}

double ms(double seconds)
{
    return seconds * 1e3;
}

void BM_StartToFirstPaint(benchmark::State& state)
{
    for (int size : kSizes) {
        BenchLedgerPath(size);
    }
    std::map<int, StartFigures> ours;
    std::map<int, StartFigures> table;
    StartFigures bare;
    std::map<int, StartFigures> cold;
    for (auto _ : state) {
        for (int i = 0; i < kStarts; ++i) {
            for (int size : kSizes) {
                startOnce(vandrelIn(size), ours[size]);
                startOnce(bareTable(size), table[size]);
            }
            startOnce(BareWindow(), bare);
        }
        // Once more with the ledger's file out of the page cache, as after
        // the computer has started.
        for (int size : kSizes) {
            DropFromPageCache(BenchLedgerPath(size));
            startOnce(vandrelIn(size), cold[size]);
        }
    }
    const double bareFirst = ms(bare.seconds.front());
    const double bareMedian = ms(Median(bare.seconds));
    const double smallMedian = ms(Median(ours[kSmallLedger].seconds));
    for (int size : kSizes) {
        const StartFigures& f = ours[size];
        const std::string name = SizeName(size);
        // The goal is the largest ledger's; the others show the way to it.
        const bool goal = size == kLargeLedger;
        AddRow({ .measure = "start -> rows painted, first call",
            .size = name,
            .ours = ms(f.seconds.front()),
            .reference = bareFirst,
            .referenceName = "bare Qt window",
            .goal = goal ? "<= 2x" : "",
            .met = goal ? std::optional(ms(f.seconds.front()) <= 2 * bareFirst) : std::nullopt });
        AddRow({ .measure = "start -> rows painted, median of " + std::to_string(kStarts),
            .size = name,
            .ours = ms(Median(f.seconds)),
            .reference = bareMedian,
            .referenceName = "bare Qt window",
            .goal = goal ? "<= 2x" : "",
            .met = goal ? std::optional(ms(Median(f.seconds)) <= 2 * bareMedian) : std::nullopt });
        // The first drawing may be an empty grid: shown for what it is.
        AddRow({ .measure = "start -> first drawing of any kind, median",
            .size = name,
            .ours = ms(Median(f.drawingSeconds)),
            .reference = ms(Median(bare.drawingSeconds)),
            .referenceName = "bare Qt window" });
        AddRow({ .measure = "start -> rows painted, cold (file out of the page cache)",
            .size = name,
            .ours = ms(cold[size].seconds.front()),
            .reference = ms(Median(f.seconds)),
            .referenceName = "ours warm, median" });
        // Every size starts alike, nothing counted first: as a plain view
        // of the same rows does, at each size.
        const double view = ms(Median(table[size].seconds));
        AddRow({ .measure = "start -> rows painted, median",
            .size = name,
            .ours = ms(Median(f.seconds)),
            .reference = view,
            .referenceName = "QTableView of " + name + " rows",
            .goal = "<= 1.1x",
            .met = ms(Median(f.seconds)) <= 1.1 * view });
    }
    AddRow({ .measure = "start -> rows painted, median",
        .size = SizeName(kLargeLedger),
        .ours = ms(Median(ours[kLargeLedger].seconds)),
        .reference = smallMedian,
        .referenceName = "ours at " + SizeName(kSmallLedger),
        .goal = "<= 1.2x",
        .met = ms(Median(ours[kLargeLedger].seconds)) <= 1.2 * smallMedian });

    const double smallSteady = Median(ours[kSmallLedger].steadyMegabytes);
    for (int size : kSizes) {
        const std::string name = SizeName(size);
        const double peak
            = *std::max_element(ours[size].peakMegabytes.begin(), ours[size].peakMegabytes.end());
        BenchRow peakRow { .measure = "peak memory, started and idle (VmHWM)",
            .size = name,
            .ours = peak,
            .unit = "MB",
            .reference
            = *std::max_element(table[size].peakMegabytes.begin(), table[size].peakMegabytes.end()),
            .referenceName = "QTableView of " + name + " rows" };
        if (size == kLargeLedger) {
            peakRow.goal = "<= 64 MB";
            peakRow.met = peak <= 64;
        }
        AddRow(peakRow);
        const double steady = Median(ours[size].steadyMegabytes);
        BenchRow steadyRow { .measure = "steady memory, idle after the rows are painted",
            .size = name,
            .ours = steady,
            .unit = "MB",
            .reference = smallSteady,
            .referenceName = "ours at " + SizeName(kSmallLedger) };
        if (size == kLargeLedger) {
            steadyRow.goal = "<= 10k + 10 MB";
            steadyRow.met = steady <= smallSteady + 10;
        }
        AddRow(steadyRow);
    }
    AddRow({ .measure = "peak memory, started and idle (VmHWM)",
        .ours = *std::max_element(bare.peakMegabytes.begin(), bare.peakMegabytes.end()),
        .unit = "MB",
        .referenceName = "bare Qt window itself" });
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_StartToFirstPaint)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kSessionEnds = 5;

// A session end (SIGTERM) while an entry is being typed, to the process
// gone: the program saves the entry on its way out. The whole-program test
// checks what it saves; this is how long it takes.
void BM_SessionEndWhileTyping(benchmark::State& state)
{
    std::vector<double> ours;
    std::vector<double> bare;
    const std::string folder
        = std::filesystem::path(WritableBenchLedgerPath(kSmallLedger)).parent_path().string();
    for (auto _ : state) {
        for (int i = 0; i < kSessionEnds; ++i) {
            WindowProgram p(VANDREL_PROGRAM, {}, folder, "Vandrel");
            p.StartToFirstPaint();
            p.Focus();
            p.KeyToPaint("Tab");
            p.KeyToPaint("a");
            ours.push_back(p.EndAfter(SIGTERM));
            WindowProgram b = bareTable(kSmallLedger);
            b.StartToFirstPaint();
            b.Focus();
            bare.push_back(b.EndAfter(SIGTERM));
        }
    }
    const double median = ms(Median(ours));
    AddRow({ .measure = "session end (SIGTERM) while typing an entry -> process gone, median of "
            + std::to_string(kSessionEnds),
        .size = SizeName(kSmallLedger),
        .ours = median,
        .reference = ms(Median(bare)),
        .referenceName = "QTableView of " + SizeName(kSmallLedger) + " rows, SIGTERM",
        .goal = "<= 2000 ms",
        .met = median <= 2000 });
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_SessionEndWhileTyping)->Iterations(1)->Unit(benchmark::kMillisecond);

// The name is both the row's label and the index into KeyFigures, so two keys must not share one.
struct Key {
    const char* name;
    const char* key;
    bool control;
    // The key that undoes it between warm presses.
    const char* back;
    bool backControl;
};

// The order gives each first press room to move: Ctrl+End leaves the grid at the end for
// Ctrl+Home, which leaves it at the top for Page Down and Down.
const Key kKeys[] {
    { "Ctrl+End", "End", true, "Home", true },
    { "Ctrl+Home", "Home", true, "End", true },
    { "Page Down", "Page_Down", false, "Page_Up", false },
    { "Down", "Down", false, "Up", false },
};

constexpr int kKeyRuns = 3;
constexpr int kWarmPresses = 10;

// Both maps are indexed by Key::name. A first list gets one sample per run, kKeyRuns in all; a
// warm list gets kWarmPresses from a single run.
struct KeyFigures {
    std::map<std::string, std::vector<double>> first;
    std::map<std::string, std::vector<double>> warm;
};

// Each key once, in the order of kKeys, from the first paint on; then each
// pressed again and undone, for the warm figures.
void keysOnce(WindowProgram&& p, KeyFigures& into, bool warm)
{
    // The time is dropped here. The call is needed because the keys count from the first paint on,
    // and Focus has to come before the first of them.
    p.StartToFirstPaint();
    p.Focus();
    for (const Key& k : kKeys) {
        // There is no WaitIdle before this, unlike in startOnce, so the figure includes any wait
        // caused by work still going on after the first paint.
        into.first[k.name].push_back(p.KeyToPaint(k.key, k.control));
    }
    // Warm presses wait until every key has had its first one; mixed in earlier, they would warm
    // up the keys still to come.
    if (warm) {
        for (const Key& k : kKeys) {
            for (int i = 0; i < kWarmPresses; ++i) {
                // The undo's time is not kept. It may find nothing to move: the warm Ctrl+End
                // presses leave the grid at the end, where the first undo of Ctrl+Home presses
                // Ctrl+End again.
                p.KeyToPaint(k.back, k.backControl, false);
                into.warm[k.name].push_back(p.KeyToPaint(k.key, k.control));
            }
        }
    }
    p.Stop();
}

void BM_GridKeysFromFirstPaint(benchmark::State& state)
{
    std::map<int, KeyFigures> ours;
    std::map<int, KeyFigures> table;
    for (auto _ : state) {
        for (int i = 0; i < kKeyRuns; ++i) {
            for (int size : kSizes) {
                // Only the last run goes on to the warm presses, so each warm median rests on ten
                // samples.
                keysOnce(vandrelIn(size), ours[size], i == kKeyRuns - 1);
                keysOnce(bareTable(size), table[size], i == kKeyRuns - 1);
            }
        }
    }
    for (int size : kSizes) {
        const std::string name = SizeName(size);
        for (const Key& k : kKeys) {
            // The worst run is judged, so a single press over 16 ms misses the goal even when the
            // other two are quick.
            const double worst = ms(*std::max_element(
                ours[size].first[k.name].begin(), ours[size].first[k.name].end()));
            AddRow(
                { .measure = std::string(k.name) + ", first call after the first paint (worst of "
                        + std::to_string(kKeyRuns) + ")",
                    .size = name,
                    .ours = worst,
                    .reference = ms(*std::max_element(
                        table[size].first[k.name].begin(), table[size].first[k.name].end())),
                    .referenceName = "QTableView of " + name + " rows",
                    .goal = "<= 16 ms",
                    .met = worst <= 16 });
            AddRow({ .measure = std::string(k.name) + ", warm median",
                .size = name,
                .ours = ms(Median(ours[size].warm[k.name])),
                .reference = ms(Median(table[size].warm[k.name])),
                .referenceName = "QTableView of " + name + " rows" });
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_GridKeysFromFirstPaint)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
