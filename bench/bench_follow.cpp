// Another program committing one-row updates while the ledger is shown: how
// many of its commits the window's reading refuses (a writer that does not
// wait, as the sqlite3 shell by default), how soon the change shows, and
// the window's CPU per commit. The data set's stepped check beside its
// re-listing at once (RefreshRows), and beside SQLite's own count(*), all
// in the same run. The window is played as the grid drives it: a look
// every ChangeWatcher::kIntervalMs, the check's steps between looks.

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchLedger.h"
#include "BenchPrograms.h"
#include "BenchTable.h"
#include "BenchTiming.h"
#include "ledger/LedgerTable.h"
#include "platform/db/ChangeWatcher.h"
#include "platform/db/EDatabaseError.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCommits = 201;
constexpr auto kCommitEvery = std::chrono::milliseconds(20);

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct FollowRun {
    int refused = 0;
    double cpuPerCommitMs = 0;
    double visibleMs = 0; ///< median, commit to the value shown
};

// One writer of no busy timeout updating the current entry's Concepto;
// the data set following as the grid would make it.
FollowRun follow(const std::string& path, bool stepped)
{
    LedgerTable ledger;
    TTable& t = ledger.Table1;
    t.TableName = path;
    t.Open();
    while (!t.ContinueRowList(TTable::kRowListStep)) { }
    t.SetRecNo(t.RecordCount() / 2);
    const std::int64_t id = ledger.Table1ID.AsInteger();

    std::atomic<int> written { -1 };
    std::atomic<bool> done { false };
    std::vector<Clock::time_point> committedAt(kCommits);
    FollowRun run;
    std::thread writer([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 0);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "UPDATE vdr SET Concepto = ? WHERE rowid = ?", -1, &st, nullptr);
        for (int i = 0; i < kCommits; ++i) {
            std::this_thread::sleep_for(kCommitEvery);
            const std::string text = "Cambio " + std::to_string(i);
            sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, id);
            const int rc = sqlite3_step(st);
            sqlite3_reset(st);
            if (rc != SQLITE_DONE) {
                ++run.refused;
                continue;
            }
            committedAt[static_cast<std::size_t>(i)] = Clock::now();
            written = i;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        done = true;
    });

    std::vector<double> visible;
    int seen = -1;
    const double cpuStart = threadCpuSeconds();
    auto nextLook = Clock::now();
    while (!done) {
        try {
            if (Clock::now() >= nextLook) {
                nextLook = Clock::now() + std::chrono::milliseconds(ChangeWatcher::kIntervalMs);
                if (t.ChangedElsewhere()) {
                    int top = t.CurrentRow();
                    if (stepped) {
                        t.FollowChange(&top);
                    } else {
                        t.RefreshRows(&top);
                    }
                    // Every commit up to the one shown has shown now.
                    const std::string shown = ledger.Table1Concepto.AsString();
                    const int now = shown.starts_with("Cambio ") ? std::stoi(shown.substr(7)) : -1;
                    for (int i = seen + 1; i <= now && i <= written; ++i) {
                        if (committedAt[static_cast<std::size_t>(i)] != Clock::time_point {}) {
                            visible.push_back(
                                SecondsSince(committedAt[static_cast<std::size_t>(i)]) * 1e3);
                        }
                    }
                    seen = std::max(seen, now);
                }
            }
            if (stepped && t.RowCheckRunning()) {
                t.ContinueRowList(TTable::kRowListStep);
                std::this_thread::sleep_for(std::chrono::milliseconds(TTable::kCheckStepGapMs));
                continue;
            }
        } catch (const EDatabaseError&) {
            // Locked by the writer for a moment: asked again at the next turn.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    const int commits = std::max(1, kCommits - run.refused);
    run.cpuPerCommitMs = (threadCpuSeconds() - cpuStart) * 1e3 / commits;
    run.visibleMs = visible.empty() ? 0 : Median(visible);
    return run;
}

void BM_CommitsElsewhereWhileShown(benchmark::State& state)
{
    for (auto _ : state) {
        for (const int entries : { kSmallLedger, kBenchEntries, kLargeLedger }) {
            const std::string& path = WritableBenchLedgerPath(entries);
            const FollowRun whole = follow(path, false);
            const FollowRun stepped = follow(path, true);
            const std::string size = SizeName(entries);
            AddRow(
                { .measure = "data set alone: writers of no busy timeout refused, in 201 commits",
                    .size = size,
                    .ours = static_cast<double>(stepped.refused),
                    .unit = "commits",
                    .reference = static_cast<double>(whole.refused),
                    .referenceName = "the same, re-listed at once",
                    .goal = "0",
                    .met = stepped.refused == 0 });
            AddRow({ .measure = "data set alone: one-row update elsewhere -> read (median)",
                .size = size,
                .ours = stepped.visibleMs,
                .reference = whole.visibleMs,
                .referenceName = "the same, re-listed at once",
                .goal = "<= 100 ms",
                .met = stepped.visibleMs > 0 && stepped.visibleMs <= 100 });
            const double count = CountCpuMs(path);
            AddRow({ .measure = "data set alone: CPU per one-row update elsewhere",
                .size = size,
                .ours = stepped.cpuPerCommitMs,
                .reference = count,
                .referenceName = "sqlite3 count(*) CPU",
                .goal = "<= 1.2x",
                .met = stepped.cpuPerCommitMs <= 1.2 * count });
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_CommitsElsewhereWhileShown)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
