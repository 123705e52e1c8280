#pragma once

// The benchmark ledgers: made once and kept in a cache folder outside the
// checkout, so that a run on ten million entries does not spend its first
// minute writing them again.

#include <string>

namespace vandrel::bench {

/// Entries in the benchmark ledger most rows use.
inline constexpr int kBenchEntries = 1'000'000;
/// Their dates fall anywhere in the years from kBenchFirstYear on, in no
/// order; concepts are 3 to 80 characters. The same seed makes the same
/// ledger, so that runs on different days compare.
inline constexpr int kBenchFirstYear = 1995;
inline constexpr int kBenchYears = 30;
inline constexpr unsigned kBenchSeed = 29;

/// A text only the last entry's concept holds, and one that no entry holds:
/// a find that meets its match at the end, and one that meets none.
inline constexpr const char* kFindOnlyLast = "zafiro";
inline constexpr const char* kFindNowhere = "esmeralda";

/// The sizes the table's rows are measured at.
inline constexpr int kSmallLedger = 10'000;
inline constexpr int kLargeLedger = 10'000'000;

/// The path of a ledger file of `entries` entries, each in a folder of its
/// own named vdr.db (so the program can be started in that folder). Made on
/// first use in $VANDREL_BENCH_CACHE, or $XDG_CACHE_HOME/vandrel-bench, or
/// ~/.cache/vandrel-bench, and kept there; a file left half-written by an
/// interrupted run is never used.
const std::string& BenchLedgerPath(int entries = kBenchEntries);

/// A copy of BenchLedgerPath(entries) for a benchmark that saves entries,
/// so that the kept ledger stays as it was made: made once per run in a
/// temporary folder, removed when the process ends.
const std::string& WritableBenchLedgerPath(int entries = kBenchEntries);

/// Whether the ledger of `entries` entries is in the cache already (asking
/// makes nothing).
bool BenchLedgerMade(int entries);

/// The folder holding BenchLedgerPath(entries).
std::string BenchLedgerFolder(int entries = kBenchEntries);

/// Drops a file's pages from the page cache, so that the next reading
/// comes from the disk, as the first after the computer has started.
void DropFromPageCache(const std::string& path);

/// A short name for a size: 10k, 1M, 10M.
std::string SizeName(long entries);

/// The process's resident memory in bytes.
long ResidentBytes();

/// Clears the process's peak resident memory to what it holds now, so that
/// PeakResidentBytes() afterwards tells the peak of what ran in between.
void ResetPeakResident();
/// The process's peak resident memory in bytes (VmHWM).
long PeakResidentBytes();

} // namespace vandrel::bench
