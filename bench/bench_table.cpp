// The ledger data set on a million entries: opening, jumping to the end,
// reading a screen of rows anywhere, saving one edited entry, memory; the
// look for another program's commit and the rows read anew after one, each
// beside SQLite's own doing the same in the same run.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchLedger.h"
#include "BenchTable.h"
#include "BenchTiming.h"
#include "ledger/LedgerTable.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

// The benchmarks call LedgerTable directly in this process, on data sets opened by openLedger or,
// where the size or a writable ledger matters, on one of their own. Some let the library time the
// whole loop body; others time only the call in question and hand that over as manual time, which
// keeps the preparation out. Those that compare sizes collect samples themselves, add their rows
// and set kOwnRows. Where SQLite is the reference, it works on a second, read-only connection to
// the same ledger, taking turns with the data set.
std::unique_ptr<LedgerTable> openLedger()
{
    auto ledger = std::make_unique<LedgerTable>();
    ledger->Table1.TableName = BenchLedgerPath();
    ledger->Table1.Open();
    return ledger;
}

void BM_OpenOnFirstEntry(benchmark::State& state)
{
    // The path is asked for once before the loop, so that anything the first request has to do is
    // not charged to the first opening.
    BenchLedgerPath();
    long grown = 0;
    for (auto _ : state) {
        // The growth is taken while the data set is still open, and each iteration overwrites it,
        // so the counter shows the last opening. The data set is destroyed at the end of the loop
        // body, so its closing is part of the measured time.
        const long before = ResidentBytes();
        auto ledger = openLedger();
        // Reading a field makes the opening count only once the first entry's text is there;
        // DoNotOptimize keeps the compiler from dropping the unused result.
        benchmark::DoNotOptimize(ledger->Table1Concepto.AsString());
        grown = ResidentBytes() - before;
    }
    state.counters["rss_MB"] = static_cast<double>(grown) / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenOnFirstEntry)->Unit(benchmark::kMillisecond)->Iterations(5);

// Last and a screen of 40 rows at the end, on a data set just opened: the
// first call, as a person meets it, and then warm.
void BM_LastFirstCall(benchmark::State& state)
{
    for (auto _ : state) {
        for (int entries : { kBenchEntries, kLargeLedger }) {
            std::vector<double> first;
            std::vector<double> warm;
            // Three openings of four runs each give 3 first-call samples and 9 warm ones per size.
            // The data set is local to this loop, so run 0 always meets one that has not yet been
            // to its end.
            for (int i = 0; i < 3; ++i) {
                LedgerTable l;
                l.Table1.TableName = BenchLedgerPath(entries);
                l.Table1.Open();
                for (int run = 0; run < 4; ++run) {
                    // Going back to the first entry is left out of the time, but without it the
                    // warm runs would call Last when already there.
                    l.Table1.First();
                    const auto start = Clock::now();
                    l.Table1.Last();
                    const int last = l.Table1.RecordCount() - 1;
                    std::size_t bytes = 0;
                    // With 1,000,000 entries this reads rows 999,960 to 999,999. A ledger of fewer
                    // than 40 starts at row 0, and an empty one has last = -1, so the loop does
                    // not run.
                    for (int row = std::max(0, last - 39); row <= last; ++row) {
                        l.Table1.ReadRow(
                            row, [&] { bytes += l.Table1Concepto.DisplayText().size(); });
                    }
                    benchmark::DoNotOptimize(bytes);
                    (run == 0 ? first : warm).push_back(SecondsSince(start) * 1e3);
                }
            }
            // The first call is reported at its worst because a median would hide one slow
            // opening; the warm runs, being repeats, are given as a median.
            AddRow(
                { .measure = "Last and a screen at the end, first call after opening (worst of 3)",
                    .size = SizeName(entries),
                    .ours = *std::max_element(first.begin(), first.end()) });
            AddRow({ .measure = "Last and a screen at the end, warm median",
                .size = SizeName(entries),
                .ours = Median(warm) });
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_LastFirstCall)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Last(benchmark::State& state)
{
    auto ledger = openLedger();
    for (auto _ : state) {
        // Each iteration has to start away from the end, or Last would have nowhere to go. The
        // move back happens before the clock starts.
        ledger->Table1.First();
        const auto start = Clock::now();
        ledger->Table1.Last();
        // The read is inside the time, so a data set that put off fetching the entry would still
        // be charged for it.
        benchmark::DoNotOptimize(ledger->Table1Concepto.AsString());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
// UseManualTime makes the library use what SetIterationTime was given instead of the time of the
// whole loop body.
BENCHMARK(BM_Last)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One screen: 40 rows' display texts, from a part of the ledger not read
// just before, so every screen comes from the file.
void BM_Screen(benchmark::State& state)
{
    auto ledger = openLedger();
    auto& l = *ledger;
    const int count = l.Table1.RecordCount();
    constexpr int kRows = 40;
    constexpr int kStride = 640;
    // The end case leaves room for all 16 screens: with 1,000,000 entries the base is 1,000,000 -
    // 40 - 9,600 = 990,360, and the last screen starts at 990,360 + 15 * 640 = 999,960, ending on
    // the last row.
    const int base = state.range(0) == 0 ? 0
        : state.range(0) == 1            ? count / 2
                                         : count - kRows - 15 * kStride;
    int i = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Sixteen screens are visited in turn, 640 rows apart, and then again from the first, so
        // the row never runs past the end however many iterations the library chooses.
        const int first = base + (i++ % 16) * kStride;
        for (int row = first; row < first + kRows; ++row) {
            l.Table1.ReadRow(row, [&] {
                // The casts give the list one element type, which a range-for over a braced list
                // needs. The texts are read inside the callback, while ReadRow has the fields on
                // that row.
                for (TField* f :
                    { static_cast<TField*>(&l.Table1Fecha), static_cast<TField*>(&l.Table1Concepto),
                        static_cast<TField*>(&l.Table1Debe), static_cast<TField*>(&l.Table1Haber),
                        static_cast<TField*>(&l.Table1Saldo) }) {
                    bytes += f->DisplayText().size();
                }
            });
        }
    }
    // Using the sum after the loop keeps the compiler from dropping the work that made it.
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_Screen)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("start0_middle1_end2")
    ->Unit(benchmark::kMicrosecond);

void BM_PostEditedEntry(benchmark::State& state)
{
    LedgerTable l;
    // Post changes the file, so this one takes the writable ledger and leaves alone the one the
    // other benchmarks read.
    l.Table1.TableName = WritableBenchLedgerPath();
    l.Table1.Open();
    l.Table1.SetRecNo(l.Table1.RecordCount() / 2);
    int n = 0;
    for (auto _ : state) {
        l.Table1.Edit();
        // The value differs each time (0.25, 0.50, up to 12.50 after 50 iterations), so every Post
        // has a real change to save. Edit and the assignment stay outside the time.
        l.Table1Debe.SetAsFloat(++n * 0.25);
        const auto start = Clock::now();
        l.Table1.Post();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_PostEditedEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// One save on a data set just opened, before its row list is whole (the
// rowids listed only as far as the first screens), beside one after the
// listing is done: the first should cost what a later one does, for an
// entry edited and for a new one.
void BM_SaveBeforeTheListingEnds(benchmark::State& state)
{
    for (auto _ : state) {
        for (const bool added : { false, true }) {
            std::vector<double> before;
            std::vector<double> after;
            int n = 0;
            for (int run = 0; run < 7; ++run) {
                LedgerTable l;
                l.Table1.TableName = WritableBenchLedgerPath();
                l.Table1.Open();
                l.Table1.SetRecNo(100);
                auto save = [&](std::vector<double>& into) {
                    added ? l.Table1.Append() : l.Table1.Edit();
                    l.Table1Debe.SetAsFloat(++n * 0.25);
                    const auto start = Clock::now();
                    l.Table1.Post();
                    into.push_back(SecondsSince(start) * 1e3);
                    if (added) {
                        // The ledger the other rows measure stays as it was.
                        l.Table1.Delete();
                    }
                };
                save(before);
                benchmark::DoNotOptimize(l.Table1.RowListComplete());
                while (!l.Table1.ContinueRowList(TTable::kRowListStep)) { }
                save(after);
            }
            const double first = Median(before);
            const double later = Median(after);
            const std::string what = added ? "one new entry saved" : "one save";
            AddRow({ .measure = what + " before the row list is whole (median of 7)",
                .size = SizeName(kBenchEntries),
                .ours = first,
                .reference = later,
                .referenceName = what + " after it is whole",
                .goal = "<= 1.2x, <= 2 ms",
                .met = first <= 1.2 * later && first <= 2.0 });
            AddRow({ .measure = what + " after the row list is whole (median of 7)",
                .size = SizeName(kBenchEntries),
                .ours = later,
                .goal = "<= 2 ms",
                .met = later <= 2.0 });
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_SaveBeforeTheListingEnds)->Iterations(1)->Unit(benchmark::kMillisecond);

// The grid's look, twice a second, for another program's commit: the data
// set's question beside SQLite answering the same on a connection of its
// own, interleaved.
void BM_LookForOtherProgramsChanges(benchmark::State& state)
{
    for (auto _ : state) {
        for (int entries : { kBenchEntries, kLargeLedger }) {
            LedgerTable ledger;
            ledger.Table1.TableName = BenchLedgerPath(entries);
            ledger.Table1.Open();
            sqlite3* db = nullptr;
            sqlite3_open_v2(BenchLedgerPath(entries).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            // The statement is prepared once, so the reference pays only for running it, not for
            // parsing it 20,000 times.
            sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr);
            constexpr int kLooks = 20000;
            double ours = 0;
            double floor = 0;
            for (int i = 0; i < kLooks; ++i) {
                auto start = Clock::now();
                benchmark::DoNotOptimize(ledger.Table1.ChangedElsewhere());
                ours += SecondsSince(start);
                start = Clock::now();
                // Step, read and reset together make one look: without the reset, the next step
                // would go on with the finished statement instead of asking again.
                sqlite3_step(st);
                benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
                sqlite3_reset(st);
                floor += SecondsSince(start);
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
            // The sum in seconds becomes a mean in microseconds: 0.1 s over 20,000 looks is 5 us.
            // The goal is a fixed 100 us; SQLite's figure is only shown beside it.
            const double us = ours / kLooks * 1e6;
            AddRow({ .measure = "look for another program's commit (mean)",
                .size = SizeName(entries),
                .ours = us,
                .unit = "us",
                .reference = floor / kLooks * 1e6,
                .referenceName = "sqlite3 PRAGMA data_version",
                .goal = "<= 100 us",
                .met = us <= 100 });
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_LookForOtherProgramsChanges)->Iterations(1)->Unit(benchmark::kMillisecond);

// After another program's commit: every row's rowid read anew, the current
// entry found again and read; beside SQLite's own scan of the rowids on a
// connection of its own, interleaved.
void BM_RowsReadAnewAfterAChange(benchmark::State& state)
{
    for (auto _ : state) {
        for (int entries : { kBenchEntries, kLargeLedger }) {
            LedgerTable ledger;
            ledger.Table1.TableName = BenchLedgerPath(entries);
            ledger.Table1.Open();
            // The current entry is put in the middle, so finding it again is not the easy case of
            // the first or last row.
            ledger.Table1.SetRecNo(ledger.Table1.RecordCount() / 2);
            sqlite3* db = nullptr;
            sqlite3_open_v2(BenchLedgerPath(entries).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT rowid FROM vdr ORDER BY rowid", -1, &st, nullptr);
            std::vector<double> ours;
            std::vector<double> floor;
            // The large ledger gets 3 rounds and the other 10, as each round goes through all the
            // rows on both sides.
            for (int i = 0; i < (entries > kBenchEntries ? 3 : 10); ++i) {
                int follow = 100;
                auto start = Clock::now();
                // No commit is made here: RefreshRows is called outright, so its full cost comes
                // up every round. It gets a pointer to follow, which is why that is set anew each
                // time.
                ledger.Table1.RefreshRows(&follow);
                benchmark::DoNotOptimize(ledger.Table1Concepto.AsString());
                ours.push_back(SecondsSince(start) * 1e3);
                start = Clock::now();
                std::int64_t last = 0;
                // The rowid is fetched for every row, as a list of rows would need, and the last
                // one is kept so that the reads are not optimized away. The reset then lets the
                // next round scan from the start.
                while (sqlite3_step(st) == SQLITE_ROW) {
                    last = sqlite3_column_int64(st, 0);
                }
                sqlite3_reset(st);
                benchmark::DoNotOptimize(last);
                floor.push_back(SecondsSince(start) * 1e3);
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
            const double ms = Median(ours);
            const double reference = Median(floor);
            // This goal is a ratio to the scan in the same run, so it holds on slow and fast
            // machines alike: a scan of 100 ms allows 150 ms.
            AddRow({ .measure = "rows read anew after another program's commit (median)",
                .size = SizeName(entries),
                .ours = ms,
                .reference = reference,
                .referenceName = "sqlite3 rowid scan",
                .goal = "<= 1.5x",
                .met = ms <= 1.5 * reference });
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_RowsReadAnewAfterAChange)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
