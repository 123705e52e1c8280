// The proportional layout on a million entries: from a change of the
// window's size to the repainted window; and the grid's key rows at the
// window's stored size and maximised, beside a plain QTableView over a
// QStandardItemModel of the same cells measured in the same run.

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>

#include "BenchLedger.h"
#include "BenchTiming.h"
#include "platform/widgets/TDBGrid.h"
#include "ui/TMainForm.h"

using namespace vandrel;
using namespace vandrel::bench;

namespace {

using Clock = std::chrono::steady_clock;

// The window's stored outer size.
constexpr QSize kStoredOuter(696, 462);

void settle()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

std::unique_ptr<TMainForm> shownForm()
{
    auto form = std::make_unique<TMainForm>(BenchLedgerPath());
    form->show();
    settle();
    return form;
}

// Outer size to client size, by this platform's frame.
QSize clientFor(const QWidget& w, QSize outer)
{
    return outer - (w.frameGeometry().size() - w.size());
}

void setOuterSize(TMainForm& form, bool maximised)
{
    if (maximised) {
        form.showMaximized();
    } else {
        form.showNormal();
        form.resize(clientFor(form, kStoredOuter));
    }
    for (int i = 0; i < 20; ++i) {
        settle();
    }
}

/// Notes that a widget has been painted.
// A size change, the relayout it causes and the repaint of the window it
// asks for (every control and the grid's cells), as the event loop does it.
// Each iteration flips between two sizes, so every one lays out.
void BM_ResizeToRepaint(benchmark::State& state)
{
    auto form = shownForm();
    form->Table1.SetRecNo(form->Table1.RecordCount() / 2);
    const QSize opened = form->size();
    // A drag of a few pixels, a jump that changes every font, or maximise
    // and restore (which the window system carries out, so the loop waits).
    const int kind = static_cast<int>(state.range(0));
    const QSize other = kind == 0 ? opened + QSize(9, 7) : opened * 3 / 2;
    bool toOther = true;
    PaintWatch cells(form->DBGrid1->viewport());
    for (auto _ : state) {
        cells.painted = false;
        const QSize before = form->size();
        const auto start = Clock::now();
        if (kind == 2) {
            toOther ? form->showMaximized() : form->showNormal();
            while (form->size() == before || !cells.painted) {
                QApplication::processEvents();
            }
        } else {
            form->resize(toOther ? other : opened);
            QApplication::sendPostedEvents();
            if (!cells.painted) {
                form->repaint();
            }
        }
        state.SetIterationTime(SecondsSince(start));
        toOther = !toOther;
        settle();
    }
    state.counters["grid_font_px"] = form->DBGrid1->font().pixelSize();
}
BENCHMARK(BM_ResizeToRepaint)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// A plain table view of the cells our grid shows, its size, fonts, column
/// widths and row height copied from our grid.
class ReferenceView {
public:
    explicit ReferenceView(const TDBGrid& grid)
        : m_model(40, 5)
    {
        const QAbstractItemModel* ours = grid.model();
        const int first = std::max(0, grid.rowAt(0));
        for (int r = 0; r < 40; ++r) {
            for (int c = 0; c < 5; ++c) {
                const QModelIndex i = ours->index(first + r, c);
                m_model.setItem(r, c, new QStandardItem(ours->data(i).toString()));
            }
            m_model.setHeaderData(r, Qt::Vertical, QString());
        }
        for (int c = 0; c < 5; ++c) {
            m_model.setHeaderData(c, Qt::Horizontal, ours->headerData(c, Qt::Horizontal));
        }
        m_view.setModel(&m_model);
        m_view.setFont(grid.font());
        m_view.horizontalHeader()->setFont(grid.horizontalHeader()->font());
        m_view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        m_view.verticalHeader()->setMinimumSectionSize(1);
        m_view.verticalHeader()->setDefaultSectionSize(grid.verticalHeader()->defaultSectionSize());
        m_view.verticalHeader()->setFixedWidth(grid.verticalHeader()->width());
        for (int c = 0; c < 5; ++c) {
            m_view.setColumnWidth(c, grid.columnWidth(c));
        }
        m_view.resize(grid.size());
        m_view.show();
        m_view.setFocus();
        // The current cell where ours stands, so that a key scrolls both
        // views alike.
        m_view.setCurrentIndex(m_model.index(grid.currentIndex().row() - first, 1));
        m_view.scrollToTop();
        settle();
    }

    QTableView& view() { return m_view; }

private:
    QStandardItemModel m_model;
    QTableView m_view;
};

double keyToPaint(QAbstractItemView& view, Qt::Key key, Qt::Key back)
{
    const auto start = Clock::now();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    view.viewport()->repaint();
    if (auto* table = qobject_cast<QTableView*>(&view)) {
        table->verticalHeader()->viewport()->repaint();
    }
    const double seconds = SecondsSince(start);
    QKeyEvent undo(QEvent::KeyPress, back, Qt::NoModifier);
    QApplication::sendEvent(&view, &undo);
    settle();
    return seconds;
}

// Our grid's key to its repainted cells, beside the plain view's; the
// counters give the plain view's time and our time over it.
void keyBesideReference(benchmark::State& state, Qt::Key key, Qt::Key back)
{
    const bool maximised = state.range(0) != 0;
    auto form = shownForm();
    setOuterSize(*form, maximised);
    TDBGrid& grid = *form->DBGrid1;
    grid.setFocus();
    form->Table1.SetRecNo(form->Table1.RecordCount() / 2);
    settle();
    ReferenceView reference(grid);

    double ours = 0;
    double plain = 0;
    for (auto _ : state) {
        const double t = keyToPaint(grid, key, back);
        state.SetIterationTime(t);
        ours += t;
        plain += keyToPaint(reference.view(), key, back);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ref_ms"] = plain / n * 1000.0;
    state.counters["ratio"] = plain > 0 ? ours / plain : 0.0;
    state.counters["window_w"] = form->frameGeometry().width();
    state.counters["window_h"] = form->frameGeometry().height();
    const int rowsShown = grid.viewport()->height() / std::max(1, grid.RowHeight());
    state.counters["rows_shown"] = rowsShown;
}

void BM_LayoutDownToPaint(benchmark::State& state)
{
    keyBesideReference(state, Qt::Key_Down, Qt::Key_Up);
}
BENCHMARK(BM_LayoutDownToPaint)
    ->ArgName("maximised")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LayoutPageDownToPaint(benchmark::State& state)
{
    keyBesideReference(state, Qt::Key_PageDown, Qt::Key_PageUp);
}
BENCHMARK(BM_LayoutPageDownToPaint)
    ->ArgName("maximised")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
