/*
 * Makes ledger files of test entries on demand, keeps them in a cache folder between runs and
 * hands out their paths; it also reads the process's own memory figures from /proc. A request
 * looks in a map of paths first, then for a file in the cache, and writes the rows when both miss.
 * Writable copies start from the kept file. The maps are static and unlocked, so calls must not
 * overlap between threads.
 */
#include "BenchLedger.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include <unistd.h>

#include "TemporaryFolder.h"
#include "ledger/LedgerTable.h"

namespace vandrel::bench {

namespace fs = std::filesystem;

namespace {

// Bump when the rows made below change, so that old caches are not used.
constexpr int kLedgerVersion = 2;

fs::path cacheRoot()
{
    if (const char* own = std::getenv("VANDREL_BENCH_CACHE"); own && *own) {
        return own;
    }
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        return fs::path(xdg) / "vandrel-bench";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return fs::path(home) / ".cache" / "vandrel-bench";
    }
    return fs::temp_directory_path() / "vandrel-bench";
}

std::string folderName(int entries, int version)
{
    return "ledger-" + std::to_string(entries) + "-v" + std::to_string(version);
}

fs::path folderFor(int entries)
{
    return cacheRoot() / folderName(entries, kLedgerVersion);
}

// Thirty years of entries, spread evenly over the days whatever the size.
void writeLedger(const std::string& path, int entries)
{
    int n = 0;
    const TDateTime start = EncodeDate(kBenchFirstYear, 1, 1);
    const double days = EncodeDate(kBenchFirstYear + kBenchYears, 1, 1) - start;
    CreateTableFile(path, kLedgerTableName, LedgerDefinition(), [&](std::vector<FieldValue>& row) {
        if (n == entries) {
            return false;
        }
        // The product is worked out as a double, so ten million entries do not overflow an int.
        // The span is 10958 days: of 1,000,000 entries, number 500,000 falls on day 5479 and the
        // last on day 10957, 31 December 2024.
        row[1] = start + std::floor(n * days / entries);
        row[2] = "Asiento de prueba número " + std::to_string(n);
        row[3] = n % 3 != 0 ? FieldValue((n % 1000) * 1.25) : FieldValue();
        // Either value can be left empty: entry 6 has no row[3] and 3.0 in row[4], entry 7 has
        // 8.75 and nothing, entry 3 has neither.
        row[4] = n % 2 == 0 ? FieldValue((n % 777) * 0.5) : FieldValue();
        ++n;
        return true;
    });
}

std::string makeOnce(int entries)
{
    const fs::path folder = folderFor(entries);
    const fs::path file = folder / kLedgerFileName;
    if (fs::exists(file)) {
        return file.string();
    }
    fs::create_directories(folder);
    for (int old = 1; old < kLedgerVersion; ++old) {
        std::error_code ec;
        fs::remove_all(cacheRoot() / folderName(entries, old), ec);
    }
    // Written beside its place and renamed into it only when whole.
    const fs::path partial = folder / (std::string(kLedgerFileName) + ".partial");
    fs::remove(partial);
    writeLedger(partial.string(), entries);
    // Both names lie in one folder, so the rename is a single step and the final name never stands
    // for a part of a file.
    fs::rename(partial, file);
    return file.string();
}

} // namespace

const std::string& BenchLedgerPath(int entries)
{
    // Map nodes do not move, so a returned reference stays good as other sizes are added.
    static std::map<int, std::string> made;
    auto it = made.find(entries);
    if (it == made.end()) {
        it = made.emplace(entries, makeOnce(entries)).first;
    }
    return it->second;
}

const std::string& WritableBenchLedgerPath(int entries)
{
    // dir is declared before path because path is made from it. One copy serves a size for the
    // whole run, so entries saved by one caller are there for the next.
    struct Copy {
        vandrel::testing::TemporaryFolder dir { "bench" };
        std::string path;
        explicit Copy(int n)
            : path(dir.file(kLedgerFileName))
        {
            fs::copy_file(BenchLedgerPath(n), path);
        }
    };
    static std::map<int, std::unique_ptr<Copy>> made;
    auto& copy = made[entries];
    if (!copy) {
        copy = std::make_unique<Copy>(entries);
    }
    return copy->path;
}

std::string BenchLedgerFolder(int entries)
{
    return fs::path(BenchLedgerPath(entries)).parent_path().string();
}

std::string SizeName(long entries)
{
    // 2,000,000 gives 2M, 1,500,000 gives 1500k and 1500 stays 1500.
    if (entries >= 1'000'000 && entries % 1'000'000 == 0) {
        return std::to_string(entries / 1'000'000) + "M";
    }
    if (entries >= 1000 && entries % 1000 == 0) {
        return std::to_string(entries / 1000) + "k";
    }
    return std::to_string(entries);
}

long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

void ResetPeakResident()
{
    // The temporary stream closes at the end of the statement, which is what sends the 5 to the
    // kernel.
    std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            status >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

} // namespace vandrel::bench
