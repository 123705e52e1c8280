#pragma once

// The whole programs the window's rows compare: ours on a benchmark ledger,
// and its references at the size of its own window, the band of each where
// its rows of entries are painted.

#include <string>
#include <utility>
#include <vector>

#include "BenchProcess.h"

namespace vandrel::bench {

/// The program started in the folder of the ledger of `entries` entries.
WindowProgram VandrelOn(int entries);
/// The program started in `folder`, on the vdr.db there.
WindowProgram VandrelInFolder(const std::string& folder);
/// A plain QTableView over a model of `entries` rows, at the program's
/// window size.
WindowProgram BareTableOf(int entries);
/// A bare Qt window at the program's window size.
WindowProgram BareWindow();

/// Notes the size of the program's window, from one of its runs.
void NoteProgramWindow(const WindowProgram& ours);
/// The size of the program's window: as noted, or from a run of its own.
std::pair<int, int> ProgramWindowSize();

/// Where the program's grid lies in its window, as the same window built
/// in this process lays it out: each a part of the window's inside width
/// or height, as the window keeps its proportions at any size.
struct GridPlace {
    double top = 0;
    double height = 0;
    double titleHeight = 0;
    /// The middle of each column's title, left to right, with its name.
    std::vector<std::pair<std::string, double>> titles;
    double titleY = 0;
    /// The check box that switches the date-range filter.
    double filterBoxX = 0;
    double filterBoxY = 0;
    /// The drop-down arrow of the range's second date (its calendar).
    double untilArrowX = 0;
    double untilArrowY = 0;
};
const GridPlace& ProgramGrid();

/// SQLite alone on a connection of its own, the statement stepped to its
/// end with `texts` bound in turn: the tightest the scan can be.
double SqliteSeconds(
    const std::string& path, const std::string& sql, const std::vector<std::string>& texts = {});

/// The processor time SQLite's own count(*) of the ledger takes, in ms,
/// on a connection of its own (the median of three).
double CountCpuMs(const std::string& path);

/// The ledger's sort keys as SQL, for the sqlite3 shell's ORDER BY of the
/// same rows: by the grid's title.
std::string OrderByOf(const std::string& title);

} // namespace vandrel::bench
