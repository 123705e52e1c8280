#pragma once

// The one table bench/run prints: a row per measure and size, our figure
// beside its reference measured in the same run, the ratio, and the goal.
//
// A benchmark adds its rows with AddRow; the table is printed when every
// benchmark has run. Adding a measure is one AddRow call:
//
//     AddRow({ .measure = "summary", .size = "1M", .ours = ms, .unit = "ms",
//         .reference = sqliteMs, .referenceName = "sqlite3 sum()",
//         .goal = "<= 1.5x", .met = ms <= 1.5 * sqliteMs });

#include <optional>
#include <ostream>
#include <string>

namespace vandrel::bench {

struct BenchRow {
    /// What is measured, as a person would name it ("start -> first paint").
    std::string measure;
    /// The ledger's size ("10M"), or empty.
    std::string size;
    /// Our figure, in `unit`.
    double ours = 0;
    std::string unit = "ms";
    /// The reference in the same unit, measured in the same run; 0 for none.
    double reference = 0;
    std::string referenceName;
    /// The goal in words ("<= 16 ms", "<= 1.5x"), or empty.
    std::string goal;
    /// Whether the goal is met; empty when the row has no goal.
    std::optional<bool> met;
};

/// The counter a benchmark sets when it adds its rows itself; one without
/// it becomes one row of its time (and of its ref_ms counter, if it has one).
inline constexpr const char* kOwnRows = "own_rows";

/// Adds a row to the table, in the order rows are added.
void AddRow(BenchRow row);

/// Prints the table as Markdown: measure, size, ours, reference, ratio, goal.
void PrintTable(std::ostream& out);

/// Whether any row's goal is not met.
bool AnyGoalMissed();

/// Ends the whole run at once with `message` on the standard error: used
/// when a box appears or a program the run needs is gone, so that nothing
/// waits for a click that never comes.
[[noreturn]] void FailRun(const std::string& where, const std::string& message);

} // namespace vandrel::bench
