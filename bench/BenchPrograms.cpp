/*
 * Builds the program runs that the window benchmarks time, and measures SQLite alone as a floor
 * for them. A form laid out once in this process gives the grid's place as fractions of the
 * window, from which the program's own rows band is cut. The reference windows take their size in
 * pixels from a run of the real program, so asking for one may first start and stop that program.
 * Both results are kept for the life of the process.
 */
#include "BenchPrograms.h"

#include <chrono>
#include <ctime>
#include <cstdint>
#include <optional>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QHeaderView>

#include "BenchLedger.h"
#include "BenchTiming.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDBGrid.h"
#include "platform/widgets/TDateTimePicker.h"
#include "ui/TMainForm.h"

namespace vandrel::bench {

namespace {

// Empty until a size is noted; ProgramWindowSize relies on that to decide whether it must run the
// program.
std::optional<std::pair<int, int>>& notedSize()
{
    static std::optional<std::pair<int, int>> size;
    return size;
}

// Rows lie below the title row; the last row is left out, where a line
// about work under way may be shown.
constexpr int kTitleRow = 24;
// A part of the window's height, unlike kTitleRow, which is in pixels and must be divided by the
// height first.
constexpr double kLastRow = 0.04;

} // namespace

const GridPlace& ProgramGrid()
{
    // Built on the first call only, which needs a QApplication to exist already. The events are
    // processed before measuring so that the layout has settled.
    static const GridPlace place = [] {
        GridPlace p;
        TMainForm form(BenchLedgerPath(kSmallLedger));
        form.show();
        QApplication::processEvents();
        const double width = form.width();
        const double height = form.height();
        TDBGrid* grid = form.DBGrid1;
        p.top = grid->mapTo(&form, QPoint(0, 0)).y() / height;
        p.height = grid->height() / height;
        QHeaderView* header = grid->horizontalHeader();
        p.titleHeight = header->height() / height;
        for (int c = 0; c < header->count(); ++c) {
            // Section positions count from the header's viewport, so they are mapped to the form:
            // a section at 100, 80 wide, has its middle at 140 before mapping.
            const QPoint middle = header->viewport()->mapTo(&form,
                QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2,
                    header->height() / 2));
            p.titles.emplace_back(
                grid->model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                middle.x() / width);
            p.titleY = middle.y() / height;
        }
        const QPoint box = form.CheckBox1->mapTo(&form, QPoint(8, form.CheckBox1->height() / 2));
        p.filterBoxX = box.x() / width;
        p.filterBoxY = box.y() / height;
        TDateTimePicker* until = form.DateTimePicker2;
        const QPoint arrow = until->mapTo(&form, QPoint(until->width() - 6, until->height() / 2));
        p.untilArrowX = arrow.x() / width;
        p.untilArrowY = arrow.y() / height;
        return p;
    }();
    return place;
}

WindowProgram VandrelOn(int entries)
{
    return VandrelInFolder(BenchLedgerFolder(entries));
}

WindowProgram VandrelInFolder(const std::string& folder)
{
    const GridPlace& grid = ProgramGrid();
    // With top 0.2, title height 0.04 and grid height 0.7, the band runs from 0.244 to 0.86.
    // WindowProgram can't be copied or moved, so it must be returned as a temporary built in
    // place.
    return WindowProgram(VANDREL_PROGRAM, {}, folder, "Vandrel",
        { grid.top + grid.titleHeight * 1.1, grid.top + grid.height - kLastRow });
}

WindowProgram BareTableOf(int entries)
{
    const auto [width, height] = ProgramWindowSize();
    return WindowProgram(VANDREL_BARE_TABLE,
        { std::to_string(entries), std::to_string(width), std::to_string(height) },
        BenchLedgerFolder(entries), "Vandrel bare table",
        { (kTitleRow + 2.0) / height, 1 - kLastRow });
}

WindowProgram BareWindow()
{
    const auto [width, height] = ProgramWindowSize();
    return WindowProgram(VANDREL_BARE_WINDOW, { std::to_string(width), std::to_string(height) },
        BenchLedgerFolder(kSmallLedger), "Vandrel bare window");
}

void NoteProgramWindow(const WindowProgram& ours)
{
    // The first size noted stays; later runs don't change it.
    if (!notedSize()) {
        notedSize() = ours.WindowSize();
    }
}

std::pair<int, int> ProgramWindowSize()
{
    if (!notedSize()) {
        // This can't recurse, as VandrelOn needs only the grid's fractions. The size is read
        // before Stop, while the window is still there.
        WindowProgram ours = VandrelOn(kSmallLedger);
        ours.StartToFirstPaint();
        NoteProgramWindow(ours);
        ours.Stop();
    }
    return *notedSize();
}

double SqliteSeconds(
    const std::string& path, const std::string& sql, const std::vector<std::string>& texts)
{
    // Opening, preparing and closing are all inside the measured time.
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // SQLite numbers parameters from 1, so texts[0] goes to the first one.
        sqlite3_bind_text(st, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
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

double CountCpuMs(const std::string& path)
{
    // Counts this thread's processor time only, so waiting for the disk is left out.
    const auto threadCpu = [] {
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM vdr", -1, &st, nullptr);
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        const double start = threadCpu();
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
        // Without the reset the next step would report the end of the result instead of counting
        // again.
        sqlite3_reset(st);
        times.push_back((threadCpu() - start) * 1e3);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return Median(times);
}

std::string OrderByOf(const std::string& title)
{
    // Saldo sorts by what the entry itself adds to the balance; ties keep
    // the order of the IDs.
    const std::string key = title == "Saldo" ? "coalesce(Haber, 0) - coalesce(Debe, 0)" : title;
    // The title goes in as it stands, so it must be a column's name. For Saldo, a null Haber and a
    // Debe of 30 sort as -30.
    return "SELECT rowid FROM vdr ORDER BY " + key + ", ID";
}

} // namespace vandrel::bench
