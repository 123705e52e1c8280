#pragma once

// import-statement beside import-csv of the same movements, for the rows
// of the statement benchmarks.

#include <string>

namespace vandrel::bench {

/// import-statement of `statement` into a copy of the benchmark ledger of a
/// million entries, beside import-csv of `csv` (the same movements) into a
/// new, empty ledger: each side a process of its own, interleaved, three
/// times. Adds a row of the medians (`timeMeasure`, goal within 2x) and a
/// row of the peak memories (`memoryMeasure`, goal under 100 MB). `folder`
/// takes the ledgers.
void AddImportRows(const std::string& folder, const std::string& statement, const std::string& csv,
    const std::string& timeMeasure, const std::string& memoryMeasure);

} // namespace vandrel::bench
