#include "BenchLedger.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "ledger/LedgerTable.h"

namespace vandrel::bench {

namespace {

struct BenchFile {
    std::filesystem::path dir;
    std::string path;

    BenchFile()
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "vandrel-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        path = (dir / kLedgerFileName).string();
        int n = 0;
        // Thirty years of entries, about ninety a day.
        const TDateTime start = EncodeDate(kBenchFirstYear, 1, 1);
        const double days = EncodeDate(kBenchFirstYear + kBenchYears, 1, 1) - start;
        CreateTableFile(
            path, kLedgerTableName, LedgerDefinition(), [&](std::vector<FieldValue>& row) {
                if (n == kBenchEntries) {
                    return false;
                }
                row[1] = start + std::floor(n * days / kBenchEntries);
                row[2] = "Asiento de prueba número " + std::to_string(n);
                if (n % 3 != 0) {
                    row[3] = (n % 1000) * 1.25;
                }
                if (n % 2 == 0) {
                    row[4] = (n % 777) * 0.5;
                }
                ++n;
                return true;
            });
    }
    ~BenchFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

} // namespace

const std::string& BenchLedgerPath()
{
    static BenchFile file;
    return file.path;
}

long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace vandrel::bench
