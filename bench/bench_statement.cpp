// import-statement of a Norma 43 statement of a million movements into the
// benchmark ledger of a million entries, the duplicate check included (the
// statement's days overlap the ledger's last year, so every entry of that
// year is compared), beside import-csv of the same movements into a new,
// empty ledger in the same run. Each side runs as a process of its own; its
// figure is its best iteration, its memory its peak resident size.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchImport.h"
#include "BenchLedger.h"
#include "BenchProcess.h"
#include "BenchTable.h"
#include "BenchTiming.h"
#include "TemporaryFolder.h"
#include "platform/locale/DateTime.h"

using namespace vandrel;
using namespace vandrel::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kMovements = 1'000'000;
constexpr int kPerPeriod = 50'000;

struct Files {
    vandrel::testing::TemporaryFolder folder { "bench-statement" };
    fs::path dir = folder.path();
    std::string statement;
    std::string csv;

    Files()
    {
        statement = (dir / "movimientos.n43").string();
        csv = (dir / "movimientos.csv").string();
        write();
    }

    // The same movements as Norma 43 records and as the CSV import-csv reads.
    // Norma 43 counts an account's movements in five digits: the statement
    // holds the account's days in periods of kPerPeriod movements, each
    // between its own 11 and 33 records, as banks write long statements.
    void write() const
    {
        std::FILE* n43 = std::fopen(statement.c_str(), "wb");
        std::FILE* out = std::fopen(csv.c_str(), "wb");
        std::fputs("ID,Fecha,Concepto,Debe,Haber\n", out);
        const TDateTime first = EncodeDate(kBenchFirstYear + kBenchYears - 1, 1, 1);
        const int days = 730;
        char day[16];
        long long balance = 0;
        long long records = 0;
        for (int n = 0; n < kMovements; n += kPerPeriod) {
            const long long opening = balance;
            long long debits = 0;
            long long credits = 0;
            long long debitCents = 0;
            long long creditCents = 0;
            for (int k = n; k < n + kPerPeriod; ++k) {
                const CivilDate d = DecodeDate(first + k * static_cast<double>(days) / kMovements);
                std::snprintf(day, sizeof day, "%02d%02d%02d", d.year % 100, d.month, d.day);
                if (k == n) {
                    const CivilDate end = DecodeDate(
                        first + (n + kPerPeriod - 1) * static_cast<double>(days) / kMovements);
                    char lastDay[16];
                    std::snprintf(lastDay, sizeof lastDay, "%02d%02d%02d", end.year % 100,
                        end.month, end.day);
                    std::fprintf(n43,
                        "11%s%s%s%s%s%c%014lld978"
                        "3%-26s   \r\n",
                        "2100", "0418", "0200051332", day, lastDay, opening < 0 ? '1' : '2',
                        opening < 0 ? -opening : opening, "TITULAR DE PRUEBA");
                    ++records;
                }
                const long long cents = 100 + (k * 7919LL) % 250000;
                const bool charge = k % 5 != 0;
                (charge ? debits : credits) += 1;
                (charge ? debitCents : creditCents) += cents;
                std::fprintf(n43, "22    0418%s%s12000%c%014lld%010d%012d%16s\r\n", day, day,
                    charge ? '1' : '2', cents, k, 0, "");
                const std::string text = "RECIBO " + std::to_string(k) + " COMERCIO DE PRUEBA";
                std::fprintf(n43, "2301%-76s\r\n", text.c_str());
                records += 2;
                char amount[32];
                std::snprintf(amount, sizeof amount, "%lld.%02lld", cents / 100, cents % 100);
                std::fprintf(out, ",%s,%s,%s,%s\n",
                    ToIsoDate(EncodeDate(d.year, d.month, d.day)).c_str(), text.c_str(),
                    charge ? amount : "", charge ? "" : amount);
            }
            balance = opening + creditCents - debitCents;
            std::fprintf(n43, "33210004180200051332%05lld%014lld%05lld%014lld%c%014lld978    \r\n",
                debits, debitCents, credits, creditCents, balance < 0 ? '1' : '2',
                balance < 0 ? -balance : balance);
            ++records;
        }
        std::fprintf(n43, "88999999999999999999%06lld%54s\r\n", records, "");
        std::fclose(n43);
        std::fclose(out);
    }
};

const Files& files()
{
    static const Files f;
    return f;
}

// Both sides as processes, interleaved, three times; each figure the median.
void BM_ImportStatementBesideImportCsv(benchmark::State& state)
{
    const Files& f = files();
    for (auto _ : state) {
        AddImportRows(f.dir.string(), f.statement, f.csv,
            "import-statement (N43, 1M movements), median of 3", "import-statement peak memory");
    }
    state.counters[kOwnRows] = 1;
}
BENCHMARK(BM_ImportStatementBesideImportCsv)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
