// Finding, sorting and undoing on a million entries, each row beside SQLite
// doing the same work on the same file in the same run (ref_ms, ratio).

#include <chrono>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchLedger.h"
#include "BenchTiming.h"
#include "platform/db/RowSearch.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

// A text that only the last entry holds.
const char* const kLastEntryText = "número 999999";

// SQLite's own search, case folded as its lower() folds it (ASCII only).
double sqliteFindSeconds(sqlite3* db, const std::string& text)
{
    const auto start = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT rowid FROM vdr WHERE instr(lower(Concepto), ?) > 0 LIMIT 1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    std::int64_t found = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        found = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(found);
    return SecondsSince(start);
}

void BM_EngineFindVsInstr(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(BenchLedgerPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    double ours = 0;
    double floor = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        RowSearch search(db, BenchLedgerPath(), "vdr", "Concepto", 80, kLastEntryText, nullptr);
        benchmark::DoNotOptimize(search.Adjacent(INT64_MIN, true));
        const double seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
        ours += seconds;
        floor += sqliteFindSeconds(db, kLastEntryText);
    }
    sqlite3_close(db);
    state.counters["ref_ms"] = floor / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = ours / floor;
}
BENCHMARK(BM_EngineFindVsInstr)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
