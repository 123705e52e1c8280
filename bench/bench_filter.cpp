// The date-range filter and opening on 1M and 10M entries over thirty
// years, each row beside the floor measured in the same run, interleaved
// with ours: SQLite's own time, on a connection of its own, for the one scan
// the operation cannot do without. The first call is a row of its own.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

#include "BenchLedger.h"
#include "BenchTable.h"
#include "BenchTiming.h"
#include "ledger/LedgerTable.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDBGrid.h"
#include "platform/widgets/TDateTimePicker.h"
#include "ui/TMainForm.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

// SQLite alone on the same file, through its C interface on a connection of
// its own: the tightest the scan can be.
double sqliteSeconds(int entries, const std::string& sql, const std::string& lower = {},
    const std::string& upper = {})
{
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(BenchLedgerPath(entries).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (!lower.empty()) {
        sqlite3_bind_text(st, 1, lower.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, upper.c_str(), -1, SQLITE_TRANSIENT);
    }
    std::int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
    return SecondsSince(start);
}

double betweenSeconds(int entries, const std::string& lower, const std::string& upper)
{
    return sqliteSeconds(entries, "SELECT ID FROM vdr WHERE Fecha BETWEEN ? AND ?", lower, upper);
}

double countSeconds(int entries)
{
    return sqliteSeconds(entries, "SELECT count(*) FROM vdr");
}

double ms(double seconds)
{
    return seconds * 1e3;
}

// Ours and the reference, run by run; the first run is the first call.
struct Pairs {
    std::vector<double> ours;
    std::vector<double> reference;

    void add(double o, double r)
    {
        ours.push_back(o);
        reference.push_back(r);
    }

    // Two rows: the first call and the median, each beside its reference,
    // the goal checked on both.
    void rows(const std::string& measure, int entries, const std::string& referenceName,
        double factor) const
    {
        const std::string goal
            = factor > 0 ? "<= " + std::to_string(factor).substr(0, 3) + "x" : "";
        const auto met = [&](double o, double r) -> std::optional<bool> {
            if (factor <= 0) {
                return std::nullopt;
            }
            return o <= factor * r;
        };
        AddRow({ .measure = measure + ", first call",
            .size = SizeName(entries),
            .ours = ms(ours.front()),
            .reference = ms(reference.front()),
            .referenceName = referenceName,
            .goal = goal,
            .met = met(ours.front(), reference.front()) });
        AddRow({ .measure = measure + ", median of " + std::to_string(ours.size()),
            .size = SizeName(entries),
            .ours = ms(Median(ours)),
            .reference = ms(Median(reference)),
            .referenceName = referenceName,
            .goal = goal,
            .met = met(Median(ours), Median(reference)) });
    }
};

const std::vector<int> kFilterSizes { kBenchEntries, kLargeLedger };

// --- opening ------------------------------------------------------------------------------------

void BM_OpenDataSetVsCount(benchmark::State& state)
{
    for (auto _ : state) {
        for (int entries : kFilterSizes) {
            // Made (or found) before the clock starts.
            const std::string& path = BenchLedgerPath(entries);
            Pairs runs;
            for (int i = 0; i < 5; ++i) {
                const auto start = Clock::now();
                auto ledger = std::make_unique<LedgerTable>();
                ledger->Table1.TableName = path;
                ledger->Table1.Open();
                benchmark::DoNotOptimize(ledger->Table1Concepto.AsString());
                const double ours = SecondsSince(start);
                runs.add(ours, countSeconds(entries));
            }
            runs.rows("open the data set", entries, "SQLite count(*)", 0);
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_OpenDataSetVsCount)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- the filter on the main window --------------------------------------------------------------

struct Range {
    CivilDate lower;
    CivilDate upper;
};

TDateTime dayOf(const CivilDate& d)
{
    return EncodeDate(d.year, d.month, d.day);
}

std::string isoOf(const CivilDate& d)
{
    return ToIsoDate(dayOf(d));
}

// The main window on a ledger, shown and painted once.
struct FilterWindow {
    TMainForm form;

    explicit FilterWindow(int entries = kBenchEntries)
        : form(BenchLedgerPath(entries))
    {
        form.show();
        QApplication::processEvents();
        form.DBGrid1->setFocus();
    }

    void paint()
    {
        form.DBGrid1->viewport()->repaint();
        form.DBGrid1->verticalHeader()->viewport()->repaint();
    }

    // A calendar's close-up with these dates, to the first screen painted.
    double closeUp(const Range& r)
    {
        form.DateTimePicker1->SetDate(dayOf(r.lower));
        form.DateTimePicker2->SetDate(dayOf(r.upper));
        const auto start = Clock::now();
        form.DateTimePicker2CloseUp(form.DateTimePicker2);
        paint();
        return SecondsSince(start);
    }

    double toggle()
    {
        form.CheckBox1->setChecked(!form.CheckBox1->isChecked());
        const auto start = Clock::now();
        form.CheckBox1Click(form.CheckBox1);
        paint();
        return SecondsSince(start);
    }
};

// Each close-up changes the range, so every one parses and scans anew.
void rebuild(const std::string& measure, const Range& a, const Range& b)
{
    for (int entries : kFilterSizes) {
        FilterWindow w(entries);
        w.toggle();
        Pairs runs;
        for (int i = 0; i < 6; ++i) {
            const Range& r = i % 2 == 0 ? a : b;
            const double ours = w.closeUp(r);
            runs.add(ours, betweenSeconds(entries, isoOf(r.lower), isoOf(r.upper)));
        }
        runs.rows(measure, entries, "SQLite scan of the range", 1.5);
    }
}

void BM_RebuildToPaintVsBetween(benchmark::State& state)
{
    for (auto _ : state) {
        rebuild("filter rebuilt to a year, to paint", { { 2005, 1, 1 }, { 2005, 12, 31 } },
            { { 2015, 1, 1 }, { 2015, 12, 31 } });
        rebuild("filter rebuilt to all years, to paint", { { 1990, 1, 1 }, { 2030, 12, 31 } },
            { { 1989, 1, 1 }, { 2031, 12, 31 } });
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_RebuildToPaintVsBetween)->Iterations(1)->Unit(benchmark::kMillisecond);

// The box on (the year's entries, beside SQLite's scan of the year) or off
// (all of them, beside count(*)), to the screen painted; the opposite
// switch between the timed ones is not timed.
void BM_SwitchToPaint(benchmark::State& state)
{
    for (auto _ : state) {
        for (int entries : kFilterSizes) {
            FilterWindow w(entries);
            const Range year { { 2005, 1, 1 }, { 2005, 12, 31 } };
            w.closeUp(year);
            Pairs on;
            Pairs off;
            for (int i = 0; i < 6; ++i) {
                if (!w.form.Table1.Filtered()) {
                    on.add(
                        w.toggle(), betweenSeconds(entries, isoOf(year.lower), isoOf(year.upper)));
                }
                off.add(w.toggle(), countSeconds(entries));
            }
            on.rows(
                "filter switched on (a year), to paint", entries, "SQLite scan of the range", 1.5);
            off.rows("filter switched off, to paint", entries, "SQLite count(*)", 1.5);
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_SwitchToPaint)->Iterations(1)->Unit(benchmark::kMillisecond);

// Key press to repainted grid inside a filtered range; each key is undone
// by its opposite between the timed presses.
void filteredKey(benchmark::State& state, Qt::Key key, Qt::KeyboardModifiers mods, Qt::Key back,
    Qt::KeyboardModifiers backMods)
{
    BenchLedgerPath();
    FilterWindow w;
    w.toggle();
    w.closeUp(state.range(0) == 0 ? Range { { 2005, 1, 1 }, { 2005, 12, 31 } }
                                  : Range { { 1990, 1, 1 }, { 2030, 12, 31 } });
    w.form.Table1.SetRecNo(w.form.Table1.RecordCount() / 2);
    QWidget* grid = w.form.DBGrid1;
    for (auto _ : state) {
        const auto start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(grid, &press);
        w.paint();
        state.SetIterationTime(SecondsSince(start));
        QKeyEvent undo(QEvent::KeyPress, back, backMods);
        QApplication::sendEvent(grid, &undo);
        QApplication::processEvents();
    }
    state.counters["rows"] = w.form.Table1.RecordCount();
}

void BM_FilteredCtrlEndToPaint(benchmark::State& state)
{
    filteredKey(state, Qt::Key_End, Qt::ControlModifier, Qt::Key_Home, Qt::ControlModifier);
}
BENCHMARK(BM_FilteredCtrlEndToPaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("year0_all1")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FilteredPageDownToPaint(benchmark::State& state)
{
    filteredKey(state, Qt::Key_PageDown, Qt::NoModifier, Qt::Key_PageUp, Qt::NoModifier);
}
BENCHMARK(BM_FilteredPageDownToPaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("year0_all1")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
