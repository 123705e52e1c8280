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
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

        // The date filter: the box switched on shows every entry until a
        // calendar closes on a range. The second date's calendar moved on
        // by twelve months (Page Down) and closed (Return) filters to a
        // year from the day both dates show at the start; moved back, to
        // that one day.
        const std::string firstDay = "1999-01-22";
        const std::string yearOn = "2000-01-22";
        const auto rebuild = [&](const char* key) {
            p.ActToSettled([&] { p.Click(grid.untilArrowX, grid.untilArrowY); });
            p.ActToSettled([&] {
                for (int m = 0; m < 12; ++m) {
                    p.SendKey(key);
                }
            });
            return painted(p.ActToSettled([&] { p.SendKey("Return"); }), "filter rebuilt");
        };
        const std::string betweenSql = "SELECT ID FROM vdr WHERE Fecha BETWEEN ? AND ?";
        p.ActToSettled([&] { p.Click(grid.filterBoxX, grid.filterBoxY); });
        Timings year;
        Timings day;
        Timings yearScan;
        Timings dayScan;
        for (int i = 0; i < calls; ++i) {
            year.seconds.push_back(rebuild("Page_Down"));
            yearScan.seconds.push_back(SqliteSeconds(path, betweenSql, { firstDay, yearOn }));
            day.seconds.push_back(rebuild("Page_Up"));
            dayScan.seconds.push_back(SqliteSeconds(path, betweenSql, { firstDay, firstDay }));
        }
        timedRows("filter rebuilt to a year (calendar closed) to the rows painted", entries, year,
            yearScan, "SQLite scan of the range", 1.5);
        timedRows("filter rebuilt to one day (calendar closed) to the rows painted", entries, day,
            dayScan, "SQLite scan of the range", 1.5);
        rebuild("Page_Down");
        Timings off;
        Timings on;
        Timings count;
        yearScan.seconds.clear();
        for (int i = 0; i < calls; ++i) {
            off.seconds.push_back(painted(
                p.ActToSettled([&] { p.Click(grid.filterBoxX, grid.filterBoxY); }), "filter off"));
            count.seconds.push_back(SqliteSeconds(path, "SELECT count(*) FROM vdr"));
            on.seconds.push_back(painted(
                p.ActToSettled([&] { p.Click(grid.filterBoxX, grid.filterBoxY); }), "filter on"));
            yearScan.seconds.push_back(SqliteSeconds(path, betweenSql, { firstDay, yearOn }));
        }
        timedRows("filter to a year switched off to the rows painted", entries, off, count,
            "SQLite count(*)", 1.5);
        timedRows("filter to a year switched on to the rows painted", entries, on, yearScan,
            "SQLite scan of the range", 1.5);
        p.ActToSettled([&] { p.Click(grid.filterBoxX, grid.filterBoxY); });
        memoryRow("the filter's changes", entries, p.PeakMegabytes(), startMb, "ours after start");

        // Each title: rising, falling, the table's order again, and once
        // more rising and falling for the warm figures.
        for (const auto& place : grid.titles) {
            // Not a structured binding: clang 14 cannot capture one in a lambda.
            const std::string& title = place.first;
            const double x = place.second;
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
                  std::this_thread::sleep_for(std::chrono::milliseconds(30));
                  const double answer = p.ActToBandChange(input, 2);
                  p.ActToSettled([] {});
                  return answer;
              };
        const double concepto = grid.titles.size() > 1 ? grid.titles[1].second : fecha;
        // The finds above left the last entry current, where Down moves
        // nothing and the wheel turns no further: the answer would be the
        // work's end. From the first entry, both show at once.
        p.ActToSettled([&] { p.SendKey("Home", true); });
        duringRow("Down during a sort by Concepto, to its answer painted", entries,
            during([&] { p.Click(concepto, grid.titleY); }, [&] { p.SendKey("Down"); }), idleDown);
        p.ActToSettled([&] { p.Click(concepto, grid.titleY); });
        p.ActToSettled([&] { p.Click(concepto, grid.titleY); });
        // F3 from the grid finds the bar's last text again: the last entry.
        p.ActToSettled([&] { p.SendKey("Home", true); });
        duringRow("Down during a find, to its answer painted", entries,
            during([&] { p.SendKey("F3"); }, [&] { p.SendKey("Down"); }), idleDown);
        p.ActToSettled([&] { p.SendKey("Escape"); });
        p.ActToSettled([&] { p.SendKey("Home", true); });
        // The filter to a year switched on again. The click leaves the focus
        // on the check box: the wheel over the grid answers instead of a key.
        duringRow("wheel over the grid during the filter to a year switched on, to its answer "
                  "painted",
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

// Another program committing one-row updates, ten a second, while the
// window shows the ledger: 100 to the entry on the first row, each timed to
// the window showing it; then 101 to an entry off the screen while Page
// Down and Page Up go on between the commits. The writer has no busy
// timeout, as the sqlite3 shell by default: each refusal is a commit lost.
constexpr int kStreamCommits = 201;
constexpr int kShownCommits = 100;
constexpr auto kCommitEvery = std::chrono::milliseconds(100);

class Writer {
public:
    explicit Writer(const std::string& path)
    {
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 0);
        sqlite3_prepare_v2(
            m_db, "UPDATE vdr SET Concepto = ? WHERE rowid = ?", -1, &m_update, nullptr);
    }
    ~Writer()
    {
        sqlite3_finalize(m_update);
        sqlite3_close(m_db);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    /// Whether the commit was taken.
    bool Commit(std::int64_t rowid, const std::string& text)
    {
        sqlite3_bind_text(m_update, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_update, 2, rowid);
        const int rc = sqlite3_step(m_update);
        sqlite3_reset(m_update);
        return rc == SQLITE_DONE;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_update = nullptr;
};

void BM_CommitsElsewhereToTheWindow(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const std::string& path = WritableBenchLedgerPath(entries);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Half the grid's pixel rows changed: a page moved, not one row.
    constexpr int kPageLines = 60;
    for (auto _ : state) {
        // The same writer with no window open: what refuses it otherwise.
        int refusedAlone = 0;
        {
            Writer w(path);
            for (int i = 0; i < 51; ++i) {
                refusedAlone += w.Commit(1, "Sin ventana " + std::to_string(i)) ? 0 : 1;
            }
        }
        WindowProgram p = VandrelInFolder(folder);
        p.StartToFirstPaint();
        p.Focus();
        p.WaitIdle();
        // The idle window: its processor over two seconds, and its keys.
        double cpu = p.CpuSeconds();
        auto since = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double idlePercent = (p.CpuSeconds() - cpu) / SecondsSince(since) * 100;
        std::vector<double> idleKeys;
        idleKeys.reserve(10);
        for (int i = 0; i < 10; ++i) {
            idleKeys.push_back(p.ActToBandChange(
                [&] { p.SendKey(i % 2 == 0 ? "Page_Down" : "Page_Up"); }, kPageLines));
        }
        const double idleDown = p.ActToBandChange([&] { p.SendKey("Down"); }, 2);
        p.ActToSettled([&] { p.SendKey("Home", true); });

        Writer writer(path);
        int refused = 0;
        std::vector<double> shown;
        int unseen = 0;
        std::vector<double> keys;
        auto slot = std::chrono::steady_clock::now();
        cpu = p.CpuSeconds();
        since = slot;
        double shownCpu = 0;
        double shownWall = 0;
        // Ten a second on average, each up to 40 ms early or late: commits
        // in step with the window's looks for changes would meet it always
        // at the same moment of its wait.
        std::minstd_rand jitter(kBenchSeed);
        for (int i = 0; i < kStreamCommits; ++i) {
            std::this_thread::sleep_until(slot);
            slot += kCommitEvery + std::chrono::milliseconds(static_cast<int>(jitter() % 81) - 40);
            const std::string text = "Cambio " + std::to_string(i);
            if (i < kShownCommits) {
                // A refused commit shows nothing: its wait of a second
                // is the price of learning that, and the commits after it
                // follow at once to keep the rate.
                bool taken = true;
                const double seconds
                    = p.ActToBandChange([&] { taken = writer.Commit(1, text); }, 2, 1.0);
                if (!taken) {
                    ++refused;
                } else if (seconds < 0) {
                    ++unseen;
                } else {
                    shown.push_back(seconds);
                }
                if (i == kShownCommits - 1) {
                    shownCpu = p.CpuSeconds() - cpu;
                    shownWall = SecondsSince(since);
                }
                continue;
            }
            refused += writer.Commit(entries / 2, text) ? 0 : 1;
            std::this_thread::sleep_for(kCommitEvery / 2);
            const double key = p.ActToBandChange(
                [&] { p.SendKey(i % 2 == 0 ? "Page_Down" : "Page_Up"); }, kPageLines, 1.0);
            keys.push_back(key < 0 ? 1.0 : key);
        }
        const std::string size = SizeName(entries);
        AddRow({ .measure = "writers of no busy timeout refused, in 201 commits at 10 a second",
            .size = size,
            .ours = static_cast<double>(refused),
            .unit = "commits",
            .referenceName = std::to_string(refusedAlone) + " of 51 with no window open",
            .goal = "0",
            .met = refused == 0 });
        AddRow({ .measure = "one-row update elsewhere -> shown in the window, median",
            .size = size,
            .ours = ms(Median(shown)),
            .reference = ms(idleDown),
            .referenceName = "Down on the idle window",
            .goal = "<= 100 ms",
            .met = !shown.empty() && unseen == 0 && ms(Median(shown)) <= 100 });
        AddRow({ .measure = "one-row update elsewhere -> shown, worst of "
                + std::to_string(shown.size()) + " (" + std::to_string(unseen)
                + " not shown in 1 s)",
            .size = size,
            .ours = shown.empty() ? 0 : ms(*std::max_element(shown.begin(), shown.end())),
            .reference = ms(idleDown),
            .referenceName = "Down on the idle window" });
        const int commits = std::max(1, kShownCommits - refused);
        const double count = CountCpuMs(path);
        AddRow({ .measure = "window CPU per one-row update elsewhere",
            .size = size,
            .ours = shownCpu * 1e3 / commits,
            .reference = count,
            .referenceName = "sqlite3 count(*) CPU",
            // A count of a small ledger costs next to nothing: the goal is
            // the largest's, where a re-listing would cost a count or more.
            .goal = entries >= kLargeLedger ? "<= 1.2x" : "",
            .met = entries >= kLargeLedger ? std::optional(shownCpu * 1e3 / commits <= 1.2 * count)
                                           : std::nullopt });
        const double percent = shownWall > 0 ? shownCpu / shownWall * 100 : 0;
        AddRow({ .measure = "window CPU during 10 commits a second",
            .size = size,
            .ours = percent,
            .unit = "% of a core",
            .reference = idlePercent,
            .referenceName = "the idle window",
            .goal = "<= 15",
            .met = percent <= 15 });
        const double worst = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
        AddRow({ .measure
            = "Page Down/Up during 10 commits a second, worst of " + std::to_string(keys.size()),
            .size = size,
            .ours = ms(worst),
            .reference = ms(*std::max_element(idleKeys.begin(), idleKeys.end())),
            .referenceName = "worst on the idle window",
            .goal = "<= 16 ms",
            .met = ms(worst) <= 16 });
        AddRow({ .measure = "Page Down/Up during 10 commits a second, median",
            .size = size,
            .ours = ms(Median(keys)),
            .reference = ms(Median(idleKeys)),
            .referenceName = "median on the idle window" });
        p.Stop();
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_CommitsElsewhereToTheWindow)
    ->Arg(kSmallLedger)
    ->Arg(kBenchEntries)
    ->Arg(kLargeLedger)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vandrel::bench
