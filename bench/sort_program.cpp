// Sorts a ledger as a title click does and reads the first screen of the
// sorted rows, then the other way, as a second click does: `vandrel_bench_sort
// LEDGER FIELD` prints the milliseconds to the first sorted rows. Run by the
// benchmark through vandrel_bench_peak, so that its peak memory is the
// data set's own.

#include <chrono>
#include <cstdio>
#include <string>

#include "ledger/LedgerTable.h"

using namespace vandrel;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LEDGER Fecha|Concepto|Saldo\n", argv[0]);
        return 2;
    }
    const std::string name = argv[2];
    LedgerTable ledger;
    TField* field = name == "Fecha" ? static_cast<TField*>(&ledger.Table1Fecha)
        : name == "Concepto"        ? static_cast<TField*>(&ledger.Table1Concepto)
                                    : static_cast<TField*>(&ledger.Table1Saldo);
    ledger.Table1.TableName = argv[1];
    ledger.Table1.Open();
    auto firstScreen = [&] {
        long long sum = 0;
        for (int r = 0; r < 40 && r < ledger.Table1.RowCount(); ++r) {
            ledger.Table1.ReadRow(r, [&] { sum += ledger.Table1ID.AsInteger(); });
        }
        return sum;
    };
    const auto start = std::chrono::steady_clock::now();
    ledger.Table1.SetSort(field);
    long long sum = firstScreen();
    const double ms
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    ledger.Table1.SetSort(field, true);
    sum += firstScreen();
    std::printf("%.1f %lld\n", ms, sum);
    return 0;
}
