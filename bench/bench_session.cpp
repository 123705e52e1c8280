// The whole program as a person uses it, on a real X display: one session
// per ledger size, from the start through Ctrl+End, the date filter, a sort
// by each title both ways, and finds (also on sorted rows), each timed from
// the input to the window settled with its answer painted, the first call
// apart from the warm ones, and the process's own peak memory after each.
// Beside each, measured in the same run: SQLite's own scan or sort of the
// same rows, or a plain QTableView of as many rows.
//
// Then a key (or the wheel) during each long piece of work: a window that
// goes on answering shows its answer at once; one that is busy shows it
// when the work is over, and that wait is what is measured.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchLedger.h"
#include "BenchProcess.h"
#include "BenchPrograms.h"
#include "BenchTable.h"
#include "BenchTiming.h"

namespace vandrel::bench {
namespace {

double ms(double seconds)
{
    return seconds * 1e3;
}

// Fewer warm calls on the largest ledger, where each sort takes seconds.
int warmCalls(int entries)
{
    return entries >= kLargeLedger ? 2 : 4;
}

struct Timings {
    std::vector<double> seconds;

    double first() const { return seconds.empty() ? 0 : seconds.front(); }
    double warm() const
    {
        return seconds.size() < 2 ? first()
                                  : Median(std::vector<double>(seconds.begin() + 1, seconds.end()));
    }
};

// Two rows, the first call and the warm median, each beside its reference;
// the goal (ours at most `factor` times it) only at the size it names.
void timedRows(const std::string& measure, int entries, const Timings& ours,
    const Timings& reference, const std::string& referenceName, double factor = 0,
    int goalFrom = kLargeLedger)
{
    const bool goal = factor > 0 && entries >= goalFrom;
    const std::string goalText
        = goal ? "<= " + std::to_string(factor).substr(0, 3) + "x " + referenceName : "";
    AddRow({ .measure = measure + ", first call",
        .size = SizeName(entries),
        .ours = ms(ours.first()),
        .reference = ms(reference.first()),
        .referenceName = referenceName,
        .goal = goal ? "<= " + std::to_string(factor).substr(0, 3) + "x" : "",
        .met = goal ? std::optional(ours.first() <= factor * reference.first()) : std::nullopt });
    AddRow({ .measure = measure + ", warm median of " + std::to_string(ours.seconds.size() - 1),
        .size = SizeName(entries),
        .ours = ms(ours.warm()),
        .reference = ms(reference.warm()),
        .referenceName = referenceName,
        .goal = goal ? "<= " + std::to_string(factor).substr(0, 3) + "x" : "",
        .met = goal ? std::optional(ours.warm() <= factor * reference.warm()) : std::nullopt });
}

void memoryRow(const std::string& after, int entries, double ours, double reference,
    const std::string& referenceName, bool goal = false)
{
    const bool large = goal && entries >= kLargeLedger;
    AddRow({ .measure = "peak memory after " + after,
        .size = SizeName(entries),
        .ours = ours,
        .unit = "MB",
        .reference = reference,
        .referenceName = referenceName,
        .goal = large ? "<= 64 MB" : "",
        .met = large ? std::optional(ours <= 64) : std::nullopt });
}

// The answer to one key or turn of the wheel during work, beside the same
// on the idle window.
void duringRow(const std::string& measure, int entries, double ours, double idle)
{
    AddRow({ .measure = measure,
        .size = SizeName(entries),
        .ours = ours < 0 ? 0 : ms(ours),
        .reference = ms(idle),
        .referenceName
        = ours < 0 ? "no answer painted in 10 s; idle window" : "the same on the idle window",
        .goal = "<= 16 ms",
        .met = ours >= 0 && ms(ours) <= 16 });
}

// Ctrl+End from the first row, each warm press after a Ctrl+Home untimed.
Timings ctrlEnd(WindowProgram& p, int calls)
{
    Timings t;
    for (int i = 0; i < calls; ++i) {
        if (i > 0) {
            p.ActToSettled([&] { p.SendKey("Home", true); });
        }
        t.seconds.push_back(p.ActToSettled([&] { p.SendKey("End", true); }));
    }
    return t;
}

// Gives up the run when an action the table times painted nothing.
double painted(double seconds, const std::string& what)
{
    if (seconds <= 0) {
        FailRun("session", what + ": the window painted nothing");
    }
    return seconds;
}

void BM_ProgramSession(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const std::string& path = BenchLedgerPath(entries);
    const GridPlace& grid = ProgramGrid();
    const double gridX = 0.5;
    const double gridY = grid.top + grid.height / 2;
    const int calls = 1 + warmCalls(entries);
    const std::string rowsName = "QTableView of " + SizeName(entries) + " rows";
    for (auto _ : state) {
        // The reference first: a plain view's start and Ctrl+End.
        double tableStartMb = 0;
        double tableEndMb = 0;
        Timings tableEnd;
        {
            WindowProgram table = BareTableOf(entries);
            table.StartToFirstPaint();
            table.Focus();
            table.WaitIdle();
            tableStartMb = table.PeakMegabytes();
            tableEnd = ctrlEnd(table, calls);
            tableEndMb = table.PeakMegabytes();
            table.Stop();
        }

        WindowProgram p = VandrelOn(entries);
        p.StartToFirstPaint();
        p.Focus();
        p.WaitIdle();
        const double startMb = p.PeakMegabytes();
        memoryRow("start (idle)", entries, startMb, tableStartMb, rowsName);

        const Timings end = ctrlEnd(p, calls);
        timedRows("Ctrl+End to the last rows painted", entries, end, tableEnd, rowsName);
        memoryRow("Ctrl+End", entries, p.PeakMegabytes(), tableEndMb, rowsName);
        // Keys on the idle window: the floor for keys during work below.
        p.ActToSettled([&] { p.SendKey("Home", true); });
        const double idleDown = p.ActToBandChange([&] { p.SendKey("Down"); }, 2);
        const double idleWheel = p.ActToBandChange([&] { p.Wheel(gridX, gridY, 3); }, 2);
        p.ActToSettled([&] { p.SendKey("Home", true); });

        // The date filter on (the day both pickers show when the program
        // starts) and off again.
        Timings on;
        Timings off;
        Timings dayScan;
        Timings count;
        for (int i = 0; i < calls; ++i) {
            on.seconds.push_back(painted(
                p.ActToSettled([&] { p.Click(grid.filterBoxX, grid.filterBoxY); }), "filter on"));
            dayScan.seconds.push_back(SqliteSeconds(path,
                "SELECT ID FROM vdr WHERE Fecha BETWEEN ? AND ?", { "1999-01-22", "1999-01-22" }));
            off.seconds.push_back(painted(
                p.ActToSettled([&] { p.Click(grid.filterBoxX, grid.filterBoxY); }), "filter off"));
            count.seconds.push_back(SqliteSeconds(path, "SELECT count(*) FROM vdr"));
        }
        timedRows("filter switched on (one day) to the rows painted", entries, on, dayScan,
            "SQLite scan of the day", 1.5);
        timedRows(
            "filter switched off to the rows painted", entries, off, count, "SQLite count(*)", 1.5);
        memoryRow("the filter on and off", entries, p.PeakMegabytes(), startMb, "ours after start");

        // Each title: rising, falling, the table's order again, and once
        // more rising and falling for the warm figures.
        for (const auto& [title, x] : grid.titles) {
            Timings rising;
            Timings falling;
            Timings natural;
            for (int i = 0; i < (entries >= kLargeLedger ? 2 : 3); ++i) {
                rising.seconds.push_back(
                    painted(p.ActToSettled([&] { p.Click(x, grid.titleY); }), "sort " + title));
                falling.seconds.push_back(
                    painted(p.ActToSettled([&] { p.Click(x, grid.titleY); }), "sort " + title));
                natural.seconds.push_back(
                    painted(p.ActToSettled([&] { p.Click(x, grid.titleY); }), "unsort " + title));
            }
            const ProcessRun shell = RunProcess({ "sqlite3", "-readonly", path, OrderByOf(title) });
            if (shell.status != 0) {
                FailRun("session", "sqlite3 could not sort by " + title);
            }
            const Timings order { { shell.seconds, shell.seconds } };
            timedRows("sort by " + title + " rising, click to the sorted rows painted", entries,
                rising, order, "sqlite3 shell ORDER BY, whole run", 1.2);
            timedRows("sort by " + title + " falling, click to the sorted rows painted", entries,
                falling, order, "sqlite3 shell ORDER BY, whole run", 1.2);
            timedRows("sort by " + title + " undone, click to the table's order painted", entries,
                natural, count, "SQLite count(*)");
            memoryRow("sorts by " + title + " both ways", entries, p.PeakMegabytes(),
                shell.peakMegabytes, "sqlite3 shell ORDER BY, its peak", true);
        }

        // Find from the first row: the only match is the last entry; then
        // a text nothing holds. F3 again wraps round and scans it all.
        const std::string matchSql
            = "SELECT rowid FROM vdr WHERE instr(lower(Concepto), ?) > 0 LIMIT 1";
        const auto find = [&](const char* text) {
            p.ActToSettled([&] { p.SendKey("Home", true); });
            p.ActToSettled([&] { p.SendKey("f", true); });
            p.ActToSettled([&] {
                p.SendKey("a", true);
                p.Type(text);
            });
            Timings ours;
            Timings scan;
            for (int i = 0; i < calls; ++i) {
                ours.seconds.push_back(
                    painted(p.ActToSettled([&] { p.SendKey(i == 0 ? "Return" : "F3"); }), "find"));
                scan.seconds.push_back(SqliteSeconds(path, matchSql, { text }));
            }
            return std::pair(ours, scan);
        };
        const auto [last, lastScan] = find(kFindOnlyLast);
        timedRows("find the only match, the last entry, to it painted", entries, last, lastScan,
            "SQLite instr() scan", 1.5);
        const auto [none, noneScan] = find(kFindNowhere);
        timedRows("find a text no entry holds, to the answer painted", entries, none, noneScan,
            "SQLite instr() scan", 1.5);
        p.ActToSettled([&] { p.SendKey("Escape"); });

        // The same find on rows sorted by Fecha.
        const double fecha = grid.titles.front().second;
        p.ActToSettled([&] { p.Click(fecha, grid.titleY); });
        const auto [sorted, sortedScan] = find(kFindOnlyLast);
        timedRows("find on the rows sorted by Fecha, the only match, to it painted", entries,
            sorted, sortedScan, "SQLite instr() scan", 1.5);
        p.ActToSettled([&] { p.SendKey("Escape"); });
        p.ActToSettled([&] { p.Click(fecha, grid.titleY); });
        p.ActToSettled([&] { p.Click(fecha, grid.titleY); });
        memoryRow(
            "finds, also on sorted rows", entries, p.PeakMegabytes(), startMb, "ours after start");

        // A key during each piece of work, sent once the work has begun.
        const auto during
            = [&](const std::function<void()>& work, const std::function<void()>& input) {
                  p.ActToSettled([] {});
                  work();
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  const double answer = p.ActToBandChange(input, 2);
                  p.ActToSettled([] {});
                  return answer;
              };
        const double concepto = grid.titles.size() > 1 ? grid.titles[1].second : fecha;
        duringRow("Down during a sort by Concepto, to its answer painted", entries,
            during([&] { p.Click(concepto, grid.titleY); }, [&] { p.SendKey("Down"); }), idleDown);
        p.ActToSettled([&] { p.Click(concepto, grid.titleY); });
        p.ActToSettled([&] { p.Click(concepto, grid.titleY); });
        // F3 from the grid finds the bar's last text, which nothing holds.
        p.ActToSettled([&] { p.SendKey("Home", true); });
        duringRow("Down during a find, to its answer painted", entries,
            during([&] { p.SendKey("F3"); }, [&] { p.SendKey("Down"); }), idleDown);
        p.ActToSettled([&] { p.SendKey("Escape"); });
        // The click leaves the focus on the check box: the wheel over the
        // grid answers instead of a key.
        p.ActToSettled([&] { p.Click(grid.filterBoxX, grid.filterBoxY); });
        duringRow("wheel over the grid during the filter switched off, to its answer painted",
            entries,
            during([&] { p.Click(grid.filterBoxX, grid.filterBoxY); },
                [&] { p.Wheel(gridX, gridY, 3); }),
            idleWheel);
        p.Stop();
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_ProgramSession)
    ->Arg(kSmallLedger)
    ->Arg(kBenchEntries)
    ->Arg(kLargeLedger)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vandrel::bench
