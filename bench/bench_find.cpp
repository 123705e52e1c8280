// Finding, sorting and undoing on a million entries, each beside SQLite
// doing the same work on the same file in the same run: F3 to the only
// entry holding a text, the last; a click on the Fecha title to the
// repainted grid; the grid's keys on the sorted rows beside the same keys on
// the table's order; an undo beside the save it takes back.

#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include "BenchLedger.h"
#include "BenchTable.h"
#include "BenchTiming.h"
#include "ledger/LedgerTable.h"
#include "platform/widgets/TDBGrid.h"
#include "ui/TMainForm.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

// SQLite alone on a connection of its own: the statement stepped to its end.
double sqliteMs(const std::string& sql, const std::string& text = {})
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(BenchLedgerPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto start = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (!text.empty()) {
        sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    }
    std::int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    const double ms = SecondsSince(start) * 1e3;
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
    return ms;
}

void ratioRow(const std::string& measure, const std::vector<double>& ours,
    const std::vector<double>& reference, const std::string& referenceName, double goal)
{
    const double o = Median(ours);
    const double r = Median(reference);
    AddRow({ .measure = measure,
        .size = SizeName(kBenchEntries),
        .ours = o,
        .reference = r,
        .referenceName = referenceName,
        .goal = "<= " + std::to_string(goal).substr(0, 3) + "x",
        .met = o <= goal * r });
}

void settle()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// F3 from the first entry, on a data set just opened and then again.
void BM_FindNext(benchmark::State& state)
{
    std::vector<double> ours;
    std::vector<double> reference;
    for (auto _ : state) {
        LedgerTable ledger;
        ledger.Table1.TableName = BenchLedgerPath();
        ledger.Table1.Open();
        for (int i = 0; i < 5; ++i) {
            ledger.Table1.First();
            const auto start = Clock::now();
            const FindResult found = ledger.Table1.Find(ledger.Table1Concepto, kFindOnlyLast, true);
            ours.push_back(SecondsSince(start) * 1e3);
            if (found != FindResult::Found
                || ledger.Table1.RecNo() != ledger.Table1.RecordCount()) {
                FailRun("find next", "the last entry was not found");
            }
            reference.push_back(
                sqliteMs("SELECT rowid FROM vdr WHERE instr(lower(Concepto), ?) > 0 LIMIT 1",
                    kFindOnlyLast));
        }
    }
    ratioRow("find next: F3 to the only match, the last entry (median)", ours, reference,
        "sqlite3 instr(lower()) LIMIT 1", 1.5);
    // The first F3 after opening also reads the rowids the opening left for later.
    AddRow({ .measure = "find next: the first F3 after opening",
        .size = SizeName(kBenchEntries),
        .ours = ours.front(),
        .reference = reference.front(),
        .referenceName = "sqlite3 instr(lower()) LIMIT 1" });
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_FindNext)->Iterations(1)->Unit(benchmark::kMillisecond);

// A click on the Fecha title until the grid has painted the sorted rows,
// then a click back to the table's order (two more clicks) untimed.
void BM_SortClick(benchmark::State& state)
{
    std::vector<double> ours;
    std::vector<double> reference;
    std::vector<double> sortedKeys;
    std::vector<double> naturalKeys;
    for (auto _ : state) {
        TMainForm form(BenchLedgerPath());
        form.show();
        settle();
        TDBGrid* grid = form.DBGrid1;
        QHeaderView* titles = grid->horizontalHeader();
        const QPoint fecha(
            titles->sectionViewportPosition(0) + titles->sectionSize(0) / 2, titles->height() / 2);
        PaintWatch cells(grid->viewport());
        // Page Down twenty times, each to the repainted grid.
        auto pageDowns = [&](std::vector<double>& into) {
            form.Table1.SetRecNo(form.Table1.RecordCount() / 2);
            settle();
            for (int i = 0; i < 20; ++i) {
                cells.painted = false;
                const auto start = Clock::now();
                QTest::keyClick(grid, Qt::Key_PageDown);
                while (!cells.painted) {
                    QApplication::processEvents();
                }
                into.push_back(SecondsSince(start) * 1e3);
            }
        };
        for (int i = 0; i < 5; ++i) {
            pageDowns(naturalKeys);
            cells.painted = false;
            const auto start = Clock::now();
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, fecha);
            while (!cells.painted) {
                QApplication::processEvents();
            }
            ours.push_back(SecondsSince(start) * 1e3);
            if (form.Table1.SortField() != &form.Table1Fecha) {
                FailRun("sort click", "the rows were not sorted by Fecha");
            }
            reference.push_back(sqliteMs("SELECT rowid FROM vdr ORDER BY Fecha, ID"));
            pageDowns(sortedKeys);
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, fecha);
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, fecha);
            settle();
        }
    }
    ratioRow("sort: click on the Fecha title to the repainted grid (median)", ours, reference,
        "sqlite3 ORDER BY Fecha, ID", 1.5);
    ratioRow("grid keys on the sorted rows: Page Down to the repainted grid (median)", sortedKeys,
        naturalKeys, "the same keys in table order", 1.5);
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_SortClick)->Iterations(1)->Unit(benchmark::kMillisecond);

// Ctrl+Z of an edit in the middle of the ledger, beside the save it takes
// back; the ledger is left as it was.
void BM_Undo(benchmark::State& state)
{
    std::vector<double> undo;
    std::vector<double> save;
    for (auto _ : state) {
        LedgerTable ledger;
        ledger.Table1.TableName = WritableBenchLedgerPath();
        ledger.Table1.Open();
        ledger.Table1.SetRecNo(ledger.Table1.RecordCount() / 2);
        for (int n = 0; n < 50; ++n) {
            ledger.Table1.Edit();
            // Another value than it holds, or the save changes nothing.
            ledger.Table1Debe.SetAsFloat(ledger.Table1Debe.AsFloat() + 0.25);
            auto start = Clock::now();
            ledger.Table1.Post();
            save.push_back(SecondsSince(start) * 1e3);
            start = Clock::now();
            ledger.Table1.Undo();
            undo.push_back(SecondsSince(start) * 1e3);
        }
    }
    ratioRow("undo of a saved edit (median)", undo, save, "the save it takes back", 2.0);
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_Undo)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
