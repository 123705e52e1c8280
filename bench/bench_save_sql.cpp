// What one save asks of SQLite, counted on the data set's connection: the
// statements it prepares (none after the first save: the save's and the
// undo's are kept per open ledger) and the rows its statements hand out.

#include <benchmark/benchmark.h>

#include "BenchLedger.h"
#include "BenchTable.h"
#include "ledger/LedgerTable.h"
#include "platform/db/SqlConnection.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

void BM_SaveStatements(benchmark::State& state)
{
    for (auto _ : state) {
        LedgerTable l;
        l.Table1.TableName = WritableBenchLedgerPath();
        l.Table1.Open();
        l.Table1.SetRecNo(l.Table1.RecordCount() / 2);
        SqlCounts firstSave;
        SqlCounts laterSave;
        for (int n = 1; n <= 2; ++n) {
            l.Table1.Edit();
            l.Table1Debe.SetAsFloat(n * 0.75);
            const SqlCounts before = SqlConnection::TotalCounts();
            l.Table1.Post();
            const SqlCounts after = SqlConnection::TotalCounts();
            (n == 1 ? firstSave : laterSave)
                = { after.prepared - before.prepared, after.rowsRead - before.rowsRead };
        }
        AddRow({ .measure = "statements prepared by the first save",
            .size = SizeName(kBenchEntries),
            .ours = static_cast<double>(firstSave.prepared),
            .unit = "statements" });
        AddRow({ .measure = "statements prepared by a later save",
            .size = SizeName(kBenchEntries),
            .ours = static_cast<double>(laterSave.prepared),
            .unit = "statements",
            .goal = "0",
            .met = laterSave.prepared == 0 });
        AddRow({ .measure = "rows SQLite hands out for a later save",
            .size = SizeName(kBenchEntries),
            .ours = static_cast<double>(laterSave.rowsRead),
            .unit = "rows" });
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_SaveStatements)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
