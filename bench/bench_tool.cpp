// vandrel-table on a million entries, each beside sqlite3 doing the same
// work on the same data in the same run: import-csv against sqlite3's own
// .import of the same CSV into a table of the same columns, export-csv
// against sqlite3 -csv selecting the same columns, summary by month against
// sqlite3 summing the same columns with GROUP BY, and import-paradox of a
// million-entry Paradox table made from bulk.db's data blocks. Each side runs
// as a process of its own, the two one after the other in every iteration;
// each side's figure is its best iteration (the machine's other work only
// ever slows a run), its peak resident memory its maximum RSS.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchLedger.h"
#include "BenchProcess.h"
#include "BenchTable.h"
#include "BenchTiming.h"
#include "TemporaryFolder.h"

using namespace vandrel::bench;
namespace fs = std::filesystem;

namespace {

const std::string& workFolder()
{
    static const vandrel::testing::TemporaryFolder folder { "bench-tool" };
    static const std::string path = folder.path().string();
    return path;
}

std::string work(const std::string& name)
{
    return workFolder() + "/" + name;
}

// The benchmark ledger as CSV, made once.
const std::string& benchCsv()
{
    static const std::string path = [] {
        std::string p = work("ledger.csv");
        RunProcess({ VANDREL_TABLE_TOOL, "export-csv", BenchLedgerPath(), "-o", p });
        return p;
    }();
    return path;
}

const char* const kLedgerColumns = "CREATE TABLE vdr (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                   "\"Fecha\" DATE, \"Concepto\" VARCHAR(80), \"Debe\" MONEY, "
                                   "\"Haber\" MONEY)";

// The best of the runs so far: the fastest, and the most memory any took.
void keepBest(ProcessRun& best, const ProcessRun& run)
{
    if (best.status != 0 || run.seconds < best.seconds) {
        best.seconds = run.seconds;
        best.status = run.status;
    }
    best.peakMegabytes = std::max(best.peakMegabytes, run.peakMegabytes);
}

// Two rows, time and peak memory, each beside sqlite3's when there is one.
void report(benchmark::State& state, const std::string& measure, const ProcessRun& ours,
    const ProcessRun* reference, const std::string& goal = {}, std::optional<bool> met = {})
{
    AddRow({ .measure = measure + ", best of 5",
        .size = SizeName(kBenchEntries),
        .ours = ours.seconds * 1e3,
        .reference = reference ? reference->seconds * 1e3 : 0,
        .referenceName = reference ? "sqlite3" : "",
        .goal = goal,
        .met = met });
    AddRow({ .measure = measure + ", peak memory",
        .size = SizeName(kBenchEntries),
        .ours = ours.peakMegabytes,
        .unit = "MB",
        .reference = reference ? reference->peakMegabytes : 0,
        .referenceName = reference ? "sqlite3" : "" });
    state.counters[kOwnRows] = 1;
}

void BM_ImportCsvBesideSqlite3(benchmark::State& state)
{
    const std::string& csv = benchCsv();
    ProcessRun ours;
    ProcessRun reference;
    for (auto _ : state) {
        fs::remove(work("ours.db"));
        fs::remove(work("ref.db"));
        const ProcessRun o
            = RunProcess({ VANDREL_TABLE_TOOL, "import-csv", csv, "-o", work("ours.db") });
        const ProcessRun r = RunProcess({ "sqlite3", work("ref.db"), kLedgerColumns,
            ".import --csv --skip 1 " + csv + " vdr" });
        if (o.status != 0 || r.status != 0) {
            state.SkipWithError("an import failed");
            return;
        }
        keepBest(ours, o);
        keepBest(reference, r);
        state.SetIterationTime(o.seconds);
    }
    report(state, "import-csv", ours, &reference);
}
BENCHMARK(BM_ImportCsvBesideSqlite3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportCsvBesideSqlite3(benchmark::State& state)
{
    const std::string ledger = BenchLedgerPath();
    ProcessRun ours;
    ProcessRun reference;
    for (auto _ : state) {
        // The tool replaces no file it was not told to.
        fs::remove(work("ours.csv"));
        const ProcessRun o
            = RunProcess({ VANDREL_TABLE_TOOL, "export-csv", ledger, "-o", work("ours.csv") });
        const ProcessRun r = RunProcess({ "sqlite3", "-csv", "-header", ledger,
                                            "SELECT ID, Fecha, Concepto, Debe, Haber FROM vdr" },
            work("ref.csv"));
        if (o.status != 0 || r.status != 0) {
            state.SkipWithError("an export failed");
            return;
        }
        keepBest(ours, o);
        keepBest(reference, r);
        state.SetIterationTime(o.seconds);
    }
    report(state, "export-csv", ours, &reference);
}
BENCHMARK(BM_ExportCsvBesideSqlite3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Ours sums every amount exactly (each made Currency, the sums in 128-bit
// integers); sqlite3 adds doubles with GROUP BY, the floor of the same work.
// Both sides run as processes, interleaved.
void BM_SummaryBesideSqlite3(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> ours;
        std::vector<double> reference;
        for (int i = 0; i < 5; ++i) {
            const ProcessRun o
                = RunProcess({ VANDREL_TABLE_TOOL, "summary", BenchLedgerPath(), "--by", "month" });
            const ProcessRun r = RunProcess({ "sqlite3", "-readonly", BenchLedgerPath(),
                "SELECT substr(Fecha, 1, 7), count(*), sum(Debe), sum(Haber), "
                "sum(Haber) - sum(Debe) FROM vdr GROUP BY 1" });
            if (o.status != 0 || r.status != 0) {
                FailRun("summary", "a summary of " + BenchLedgerPath() + " failed");
            }
            ours.push_back(o.seconds * 1e3);
            reference.push_back(r.seconds * 1e3);
        }
        AddRow({ .measure = "summary --by month, median of 5",
            .size = SizeName(kBenchEntries),
            .ours = Median(ours),
            .reference = Median(reference),
            .referenceName = "sqlite3 GROUP BY month",
            .goal = "<= 1.5x",
            .met = Median(ours) <= 1.5 * Median(reference) });
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_SummaryBesideSqlite3)->Iterations(1)->Unit(benchmark::kMillisecond);

std::uint16_t le16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

void putLe16(std::string& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void putLe32(std::string& b, std::size_t at, std::uint32_t v)
{
    putLe16(b, at, v & 0xFFFF);
    putLe16(b, at + 2, v >> 16);
}

// bulk.db's full data blocks over and over, in a chain of their own, every
// record's ID (its first field) numbered afresh.
const std::string& millionEntryParadoxTable()
{
    static const std::string path = [] {
        std::ifstream in(std::string(VANDREL_FIXTURES_DIR) + "/paradox/bulk.db", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string bulk = s.str();
        const std::size_t recordSize = le16(bulk, 0x00);
        const std::size_t headerSize = le16(bulk, 0x02);
        const std::size_t blockSize
            = std::size_t { static_cast<unsigned char>(bulk[0x05]) } * 1024u;
        std::vector<std::string> fullBlocks;
        const std::size_t perBlock = (blockSize - 6) / recordSize;
        for (std::size_t n = le16(bulk, 0x0E); n != 0;) {
            const std::string block = bulk.substr(headerSize + (n - 1) * blockSize, blockSize);
            if (static_cast<std::int16_t>(le16(block, 4)) / recordSize + 1 == perBlock) {
                fullBlocks.push_back(block);
            }
            n = le16(block, 0);
        }
        constexpr std::uint32_t kEntries = kBenchEntries;
        const std::uint32_t blocks
            = static_cast<std::uint32_t>((kEntries + perBlock - 1) / perBlock);
        std::string header = bulk.substr(0, headerSize);
        putLe32(header, 0x06, kEntries);
        putLe16(header, 0x0A, blocks);
        putLe16(header, 0x0C, blocks);
        putLe16(header, 0x10, blocks);
        std::ofstream out(work("million.db"), std::ios::binary);
        out << header;
        std::uint32_t id = 0;
        for (std::uint32_t b = 1; b <= blocks; ++b) {
            std::string block = fullBlocks[(b - 1) % fullBlocks.size()];
            const std::size_t records = std::min<std::size_t>(perBlock, kEntries - id);
            putLe16(block, 0, b == blocks ? 0 : b + 1);
            putLe16(block, 2, b - 1);
            putLe16(block, 4, static_cast<std::uint32_t>((records - 1) * recordSize));
            for (std::size_t r = 0; r < records; ++r) {
                const std::uint32_t stored = ++id ^ 0x80000000u;
                for (int i = 0; i < 4; ++i) {
                    block[6 + r * recordSize + static_cast<std::size_t>(i)]
                        = static_cast<char>(stored >> (24 - 8 * i));
                }
            }
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(6 + records * recordSize),
                block.end(), '\0');
            out << block;
        }
        return work("million.db");
    }();
    return path;
}

void BM_ImportParadoxMillion(benchmark::State& state)
{
    const std::string& table = millionEntryParadoxTable();
    ProcessRun ours;
    for (auto _ : state) {
        fs::remove(work("converted.db"));
        const ProcessRun o = RunProcess(
            { VANDREL_TABLE_TOOL, "import-paradox", table, "-o", work("converted.db") });
        if (o.status != 0) {
            state.SkipWithError("import-paradox failed");
            return;
        }
        keepBest(ours, o);
        state.SetIterationTime(o.seconds);
    }
    report(state, "import-paradox", ours, nullptr, "<= 5 s", ours.seconds <= 5);
}
BENCHMARK(BM_ImportParadoxMillion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// check beside what it cannot do less than: SQLite's integrity check and
// one scan of every row asking each stored value's kind, in one sqlite3
// process. Both sides run as processes, interleaved.
void BM_CheckBesideIntegrityCheck(benchmark::State& state)
{
    const char* const typeScan
        = "SELECT count(*) FROM vdr WHERE typeof(Fecha) NOT IN ('text', 'null') "
          "OR typeof(Concepto) NOT IN ('text', 'null') "
          "OR typeof(Debe) NOT IN ('real', 'integer', 'null') "
          "OR typeof(Haber) NOT IN ('real', 'integer', 'null')";
    for (auto _ : state) {
        for (int entries : { kBenchEntries, kLargeLedger }) {
            std::vector<double> ours;
            std::vector<double> reference;
            for (int i = 0; i < 3; ++i) {
                const ProcessRun o
                    = RunProcess({ VANDREL_TABLE_TOOL, "check", BenchLedgerPath(entries) });
                const ProcessRun r = RunProcess({ "sqlite3", "-readonly", BenchLedgerPath(entries),
                    "PRAGMA integrity_check", typeScan });
                if (o.status != 0 || r.status != 0) {
                    FailRun("check", "a check of " + BenchLedgerPath(entries) + " failed");
                }
                ours.push_back(o.seconds * 1e3);
                reference.push_back(r.seconds * 1e3);
            }
            AddRow({ .measure = "check, median of 3",
                .size = SizeName(entries),
                .ours = Median(ours),
                .reference = Median(reference),
                .referenceName = "sqlite3 integrity_check + typeof scan",
                .goal = "<= 1.5x",
                .met = Median(ours) <= 1.5 * Median(reference) });
        }
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_CheckBesideIntegrityCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
