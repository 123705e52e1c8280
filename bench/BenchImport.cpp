/*
 * Imports the same movements in two ways, a statement into a copy of the benchmark ledger and a
 * CSV file into a new ledger, and sets the two beside each other in the table. Each round resets
 * both ledgers, runs the two tools one after the other and adds to the collected times and peaks.
 * After the last round the medians make the time row and the largest peaks the memory row.
 */
#include "BenchImport.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "BenchLedger.h"
#include "BenchProcess.h"
#include "BenchTable.h"
#include "BenchTiming.h"

namespace fs = std::filesystem;

namespace vandrel::bench {

void AddImportRows(const std::string& folder, const std::string& statement, const std::string& csv,
    const std::string& timeMeasure, const std::string& memoryMeasure)
{
    const std::string ledger = (fs::path(folder) / "vdr.db").string();
    const std::string fresh = (fs::path(folder) / "nuevo.db").string();
    std::vector<double> ours;
    std::vector<double> reference;
    double oursMB = 0;
    double referenceMB = 0;
    for (int i = 0; i < 3; ++i) {
        std::error_code ec;
        fs::remove(fresh, ec);
        // Copied again each round, or the second import would meet the movements the first one had
        // already saved.
        fs::copy_file(BenchLedgerPath(), ledger, fs::copy_options::overwrite_existing);
        const ProcessRun o
            = RunProcess({ VANDREL_TABLE_TOOL, "import-statement", statement, "--into", ledger });
        const ProcessRun r = RunProcess({ VANDREL_TABLE_TOOL, "import-csv", csv, "-o", fresh });
        if (o.status != 0 || r.status != 0) {
            FailRun(timeMeasure, "an import of the benchmark's movements failed");
        }
        ours.push_back(o.seconds * 1e3);
        reference.push_back(r.seconds * 1e3);
        oursMB = std::max(oursMB, o.peakMegabytes);
        referenceMB = std::max(referenceMB, r.peakMegabytes);
    }
    AddRow({ .measure = timeMeasure,
        .size = SizeName(kBenchEntries),
        .ours = Median(ours),
        .reference = Median(reference),
        .referenceName = "import-csv of the same into a new ledger",
        .goal = "<= 2x",
        .met = Median(ours) <= 2 * Median(reference) });
    // The bound is strict here: a peak of exactly 100 MB misses its goal, while a median of
    // exactly twice the reference meets the one above.
    AddRow({ .measure = memoryMeasure,
        .size = SizeName(kBenchEntries),
        .ours = oursMB,
        .unit = "MB",
        .reference = referenceMB,
        .referenceName = "import-csv's",
        .goal = "< 100 MB",
        .met = oursMB < 100 });
}

} // namespace vandrel::bench
