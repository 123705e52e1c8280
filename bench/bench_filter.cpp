// The date-range filter and opening on a million entries over thirty years,
// each row beside the floor measured in the same run: SQLite's own time for
// the one scan the operation cannot do without, or a bare Qt window for the
// program's start. Counters give the floor (ref_ms) and ours over it (ratio).

#include <chrono>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QProcess>
#include <QThread>

#include "BenchLedger.h"
#include "BenchTiming.h"
#include "DemoLedger.h"
#include "ledger/LedgerTable.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDBGrid.h"
#include "platform/widgets/TDateTimePicker.h"
#include "ui/TMainForm.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

// Mean of the floor's runs and ours over it, as the row's counters.
struct Reference {
    double ours = 0;
    double floor = 0;
    int runs = 0;

    void add(double oursSeconds, double floorSeconds)
    {
        ours += oursSeconds;
        floor += floorSeconds;
        ++runs;
    }

    void report(benchmark::State& state) const
    {
        if (runs == 0 || floor <= 0) {
            return;
        }
        state.counters["ref_ms"] = floor / runs * 1e3;
        state.counters["ratio"] = ours / floor;
    }
};

// SQLite alone on the same file, through its C interface on a connection of
// its own: the tightest the scan can be.
double sqliteSeconds(
    const std::string& sql, const std::string& lower = {}, const std::string& upper = {})
{
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(BenchLedgerPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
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

double betweenSeconds(const std::string& lower, const std::string& upper)
{
    return sqliteSeconds("SELECT ID FROM vdr WHERE Fecha BETWEEN ? AND ?", lower, upper);
}

// --- opening ------------------------------------------------------------------------------------

void BM_OpenDataSetVsCount(benchmark::State& state)
{
    BenchLedgerPath();
    Reference ref;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto ledger = std::make_unique<LedgerTable>();
        ledger->Table1.TableName = BenchLedgerPath();
        ledger->Table1.Open();
        benchmark::DoNotOptimize(ledger->Table1Concepto.AsString());
        const double ours = SecondsSince(start);
        state.SetIterationTime(ours);
        ref.add(ours, sqliteSeconds("SELECT count(*) FROM vdr"));
    }
    ref.report(state);
}
BENCHMARK(BM_OpenDataSetVsCount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// --- the program's start ----------------------------------------------------------------------

// From starting the process to its window being shown on the X display.
double startToShown(
    const QString& display, const QString& program, const QString& folder, const QString& title)
{
    QProcess p;
    const double seconds = StartUntilShown(p, display, program, folder, title);
    p.terminate();
    p.waitForFinished(5000);
    return seconds;
}

const std::string& demoFolder()
{
    static const std::string folder = [] {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "vandrel-bench-demo-XXXXXX").string();
        const std::string dir = ::mkdtemp(pattern.data());
        CreateLedgerFile(dir + "/" + kLedgerFileName, DemoEntries());
        std::atexit([] { std::filesystem::remove_all(demoFolder()); });
        return dir;
    }();
    return folder;
}

void processStart(benchmark::State& state, const std::string& folder)
{
    const QString display = qEnvironmentVariable("VANDREL_BENCH_DISPLAY");
    if (display.isEmpty()) {
        state.SkipWithError("no X display for the whole program (bench/run starts one)");
        return;
    }
    Reference ref;
    for (auto _ : state) {
        const double ours = startToShown(display, QStringLiteral(VANDREL_PROGRAM),
            QString::fromStdString(folder), QStringLiteral("Vandrel"));
        state.SetIterationTime(ours);
        ref.add(ours,
            startToShown(display, QStringLiteral(VANDREL_BARE_WINDOW),
                QString::fromStdString(folder), QStringLiteral("Vandrel bare window")));
    }
    ref.report(state);
}

void BM_StartToShownWindowVsBareQt_Million(benchmark::State& state)
{
    processStart(state, std::filesystem::path(BenchLedgerPath()).parent_path().string());
}
BENCHMARK(BM_StartToShownWindowVsBareQt_Million)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_StartToShownWindowVsBareQt_Demo(benchmark::State& state)
{
    processStart(state, demoFolder());
}
BENCHMARK(BM_StartToShownWindowVsBareQt_Demo)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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

// The main window on the million entries, shown and painted once.
struct FilterWindow {
    TMainForm form { BenchLedgerPath() };

    FilterWindow()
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
void rebuild(benchmark::State& state, const Range& a, const Range& b)
{
    BenchLedgerPath();
    FilterWindow w;
    w.toggle();
    int i = 0;
    Reference ref;
    for (auto _ : state) {
        const Range& r = i++ % 2 == 0 ? a : b;
        const double ours = w.closeUp(r);
        state.SetIterationTime(ours);
        ref.add(ours, betweenSeconds(isoOf(r.lower), isoOf(r.upper)));
    }
    state.counters["rows"] = w.form.Table1.RecordCount();
    ref.report(state);
}

void BM_RebuildToPaintVsBetween_OneYear(benchmark::State& state)
{
    rebuild(state, { { 2005, 1, 1 }, { 2005, 12, 31 } }, { { 2015, 1, 1 }, { 2015, 12, 31 } });
}
BENCHMARK(BM_RebuildToPaintVsBetween_OneYear)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

void BM_RebuildToPaintVsBetween_AllYears(benchmark::State& state)
{
    rebuild(state, { { 1990, 1, 1 }, { 2030, 12, 31 } }, { { 1989, 1, 1 }, { 2031, 12, 31 } });
}
BENCHMARK(BM_RebuildToPaintVsBetween_AllYears)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// The box on (the year's entries) or off (all of them), to the screen
// painted; the opposite switch between the timed ones is not timed.
void BM_SwitchToPaintVsBetween_OneYear(benchmark::State& state)
{
    BenchLedgerPath();
    FilterWindow w;
    const Range year { { 2005, 1, 1 }, { 2005, 12, 31 } };
    w.closeUp(year);
    const bool on = state.range(0) == 1;
    Reference ref;
    for (auto _ : state) {
        if (w.form.Table1.Filtered() == on) {
            w.toggle();
        }
        const double ours = w.toggle();
        state.SetIterationTime(ours);
        ref.add(ours, betweenSeconds(isoOf(year.lower), isoOf(year.upper)));
    }
    ref.report(state);
}
BENCHMARK(BM_SwitchToPaintVsBetween_OneYear)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("on1_off0")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
