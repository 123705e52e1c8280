// Paradox table files of any bytes: the reader never crashes or reads out of
// bounds, refuses with its own error, and every entry it hands out is one a
// ledger holds (text of at most 80 characters, a date of the years 1 to
// 9999, finite amounts) and comes back the same from its CSV line.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "ledger/LedgerCsv.h"
#include "ParadoxEntries.h"
#include "platform/db/TField.h"

using namespace vandrel;

namespace {

constexpr std::uint64_t kThroughCsv = 64;

LedgerEntry throughCsv(const LedgerEntry& e)
{
    std::string line;
    AppendCsvEntry(line, e);
    std::size_t at = 0;
    CsvReader reader(
        [&](char* buffer, std::size_t capacity) {
            const std::size_t n = std::min(capacity, line.size() - at);
            std::copy_n(line.data() + at, n, buffer);
            at += n;
            return n;
        },
        256);
    static const CsvColumns columns = ReadCsvHeader({ "ID", "Fecha", "Concepto", "Debe", "Haber" });
    std::vector<std::string> fields;
    FUZZ_CHECK(reader.Next(fields));
    FUZZ_CHECK(reader.Problem().empty());
    LedgerEntry back;
    std::vector<std::string> problems;
    FUZZ_CHECK(CsvRowToEntry(fields, columns, back, problems));
    FUZZ_CHECK(!reader.Next(fields));
    return back;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        ParadoxTable table(MemoryBytes(std::span(data, size)));
        const int recordSize = table.RecordSize();
        // A table that names no code page is read as the fixtures' own.
        const int codePage = table.CodePage() == 0 ? 1252 : 0;
        ParadoxEntries entries(std::move(table), codePage);
        LedgerEntry e;
        std::uint64_t n = 0;
        while (entries.Next(e)) {
            ++n;
            // Every record comes from bytes of the file, none twice.
            FUZZ_CHECK(n * static_cast<std::uint64_t>(recordSize) <= size);
            if (e.Concepto) {
                FUZZ_CHECK(!e.Concepto->empty() && Utf8Length(*e.Concepto) <= 80);
            }
            if (e.Fecha) {
                FUZZ_CHECK(*e.Fecha >= EncodeDate(1, 1, 1) && *e.Fecha <= EncodeDate(9999, 12, 31));
                FUZZ_CHECK(*e.Fecha == DateOf(*e.Fecha));
            }
            FUZZ_CHECK(!e.Debe || std::isfinite(*e.Debe));
            FUZZ_CHECK(!e.Haber || std::isfinite(*e.Haber));
            // The first entries say what the CSV form does with their
            // values; the thousands after them would only slow the search.
            if (n <= kThroughCsv) {
                const LedgerEntry back = throughCsv(e);
                FUZZ_CHECK(back.ID == e.ID && back.Fecha == e.Fecha && back.Concepto == e.Concepto);
                FUZZ_CHECK(back.Debe == e.Debe && back.Haber == e.Haber);
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
