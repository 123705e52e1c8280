// Finding and undoing on a million entries, each row beside SQLite
// doing the same work on the same file in the same run (ref_ms, ratio).

#include <chrono>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchLedger.h"
#include "BenchTiming.h"
#include "ledger/LedgerTable.h"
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

// F3 from the first entry to the only one holding the text, the last of a
// million: the data set's search and move, beside SQLite's scan for it.
void BM_FindNextVsInstr(benchmark::State& state)
{
    LedgerTable ledger;
    ledger.Table1.TableName = BenchLedgerPath();
    ledger.Table1.Open();
    sqlite3* db = nullptr;
    sqlite3_open_v2(BenchLedgerPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    double ours = 0;
    double floor = 0;
    for (auto _ : state) {
        ledger.Table1.First();
        const auto start = Clock::now();
        const FindResult found = ledger.Table1.Find(ledger.Table1Concepto, kLastEntryText, true);
        const double seconds = SecondsSince(start);
        if (found != FindResult::Found || ledger.Table1.RecNo() != ledger.Table1.RecordCount()) {
            state.SkipWithError("the last entry was not found");
            break;
        }
        state.SetIterationTime(seconds);
        ours += seconds;
        floor += sqliteFindSeconds(db, kLastEntryText);
    }
    sqlite3_close(db);
    state.counters["ref_ms"] = floor / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = ours / floor;
}
BENCHMARK(BM_FindNextVsInstr)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Ctrl+Z of an edit in the middle of a million entries, beside the save it
// takes back.
void BM_UndoVsSave(benchmark::State& state)
{
    LedgerTable ledger;
    ledger.Table1.TableName = WritableBenchLedgerPath();
    ledger.Table1.Open();
    ledger.Table1.SetRecNo(ledger.Table1.RecordCount() / 2);
    double undo = 0;
    double save = 0;
    int n = 0;
    for (auto _ : state) {
        ledger.Table1.Edit();
        ledger.Table1Debe.SetAsFloat(++n * 0.25);
        auto start = Clock::now();
        ledger.Table1.Post();
        save += SecondsSince(start);
        start = Clock::now();
        ledger.Table1.Undo();
        const double seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
        undo += seconds;
    }
    state.counters["ref_ms"] = save / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = undo / save;
}
BENCHMARK(BM_UndoVsSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
