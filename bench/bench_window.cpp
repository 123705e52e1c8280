// The main window on a million entries: from nothing to the first painted
// grid, and from a navigation key to the repainted grid.

#include <chrono>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTest>

#include "BenchLedger.h"
#include "BenchTiming.h"
#include "platform/widgets/TDBGrid.h"
#include "ui/TMainForm.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

/// Waits until the grid's cells have been painted once.
void BM_WindowToFirstPaint(benchmark::State& state)
{
    BenchLedgerPath();
    long grown = 0;
    for (auto _ : state) {
        const long before = ResidentBytes();
        const auto start = Clock::now();
        auto form = std::make_unique<TMainForm>(BenchLedgerPath());
        PaintWatch watch(form->DBGrid1->viewport());
        form->show();
        while (!watch.painted) {
            QApplication::processEvents();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        grown = ResidentBytes() - before;
    }
    state.counters["rss_MB"] = static_cast<double>(grown) / (1024.0 * 1024.0);
    state.counters["process_rss_MB"] = static_cast<double>(ResidentBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_WindowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Key press to repainted grid. Each key is undone by its opposite between
// the timed presses, so every press moves the grid as far as a user's would.
void keyToPaint(benchmark::State& state, Qt::Key key, Qt::KeyboardModifiers mods, Qt::Key back,
    Qt::KeyboardModifiers backMods, bool atEnd = false)
{
    TMainForm form(BenchLedgerPath());
    form.show();
    QApplication::processEvents();
    QWidget* grid = form.DBGrid1;
    grid->setFocus();
    form.Table1.SetRecNo(atEnd ? form.Table1.RecordCount() : form.Table1.RecordCount() / 2);
    for (auto _ : state) {
        const auto start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(grid, &press);
        form.DBGrid1->viewport()->repaint();
        form.DBGrid1->verticalHeader()->viewport()->repaint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());

        QKeyEvent undo(QEvent::KeyPress, back, backMods);
        QApplication::sendEvent(grid, &undo);
        QApplication::processEvents();
    }
}

void BM_CtrlEndToPaint(benchmark::State& state)
{
    keyToPaint(state, Qt::Key_End, Qt::ControlModifier, Qt::Key_Home, Qt::ControlModifier);
}
BENCHMARK(BM_CtrlEndToPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PageDownToPaint(benchmark::State& state)
{
    keyToPaint(state, Qt::Key_PageDown, Qt::NoModifier, Qt::Key_PageUp, Qt::NoModifier);
}
BENCHMARK(BM_PageDownToPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DownToPaint(benchmark::State& state)
{
    keyToPaint(state, Qt::Key_Down, Qt::NoModifier, Qt::Key_Up, Qt::NoModifier);
}
BENCHMARK(BM_DownToPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// Down on the last row: a new entry appears (Escape drops it again).
void BM_AppendToPaint(benchmark::State& state)
{
    keyToPaint(state, Qt::Key_Down, Qt::NoModifier, Qt::Key_Escape, Qt::NoModifier, true);
}
BENCHMARK(BM_AppendToPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
