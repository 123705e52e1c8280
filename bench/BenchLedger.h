#pragma once

// A large ledger made once per benchmark run, shared by the benchmarks.

#include <string>

namespace vandrel::bench {

/// Entries in the benchmark ledger.
inline constexpr int kBenchEntries = 1'000'000;
/// Their dates spread evenly over the years from kBenchFirstYear on.
inline constexpr int kBenchFirstYear = 1995;
inline constexpr int kBenchYears = 30;

/// The path of a ledger file of kBenchEntries entries (made on first use in
/// a temporary folder, removed when the process ends).
const std::string& BenchLedgerPath();

/// The process's resident memory in bytes.
long ResidentBytes();

} // namespace vandrel::bench
