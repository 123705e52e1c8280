// CSV text of any bytes, handed out in chunks of any size: the reader never
// crashes and never holds a record over its limit (refusing it with the
// line it began on), a well-formed record written back field by field reads
// as the same fields, a row the ledger takes comes back the same from the
// CSV line the export writes for it, and any row read as stored values
// comes back as the same values from the line the exact export writes.
//
// Input: one byte choosing the chunk size (1 to 256 bytes), then the text.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "ledger/LedgerCsv.h"

using namespace vandrel;

namespace {

// Small, so that inputs of a fuzzer's size meet it.
constexpr std::size_t kRecordLimit = 300;

std::vector<std::vector<std::string>> readAll(
    const std::string& text, std::size_t chunk, std::vector<std::string>* problems = nullptr)
{
    std::size_t at = 0;
    CsvReader reader(
        [&](char* buffer, std::size_t capacity) {
            const std::size_t n = std::min({ capacity, chunk, text.size() - at });
            std::copy_n(text.data() + at, n, buffer);
            at += n;
            return n;
        },
        chunk, kRecordLimit);
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    try {
        // Past a few hundred records a seed only repeats itself.
        while (records.size() < 256 && reader.Next(fields)) {
            FUZZ_CHECK(!fields.empty());
            std::size_t held = 0;
            for (const auto& f : fields) {
                held += f.size() + 1;
            }
            FUZZ_CHECK(held <= kRecordLimit + 1);
            records.push_back(fields);
            if (problems) {
                problems->push_back(reader.Problem());
            }
        }
    } catch (const ECsvRecordTooLong& e) {
        FUZZ_CHECK(e.Line() >= 1
            && e.Line() <= 1
                    + static_cast<int>(std::count(text.begin(), text.end(), '\n')
                        + std::count(text.begin(), text.end(), '\r')));
        FUZZ_CHECK(text.size() > kRecordLimit);
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::size_t chunk = data[0] + 1u;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> problems;
    const auto records = readAll(text, chunk, &problems);

    static const CsvColumns columns = ReadCsvHeader({ "ID", "Fecha", "Concepto", "Debe", "Haber" });
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& fields = records[i];
        if (!problems[i].empty() || (fields.size() == 1 && fields[0].empty())) {
            continue;
        }
        // Written after a blank line: a byte-order mark counts only at the
        // very start of a file.
        std::string written = "\n";
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f > 0) {
                written += ',';
            }
            AppendCsvField(written, fields[f]);
        }
        written += '\n';
        const auto again = readAll(written, chunk);
        FUZZ_CHECK(again.size() == 1 && again[0] == fields);

        // Read as stored values, written exactly, read again: the same values.
        if (fields.size() == 5) {
            StoredRow stored;
            for (std::size_t f = 0; f < fields.size(); ++f) {
                stored.push_back(CsvStoredValue(fields[f], f == 2));
            }
            std::string exact = "\n";
            AppendCsvStoredRow(exact, stored);
            if (exact.size() < kRecordLimit) {
                const auto back = readAll(exact, chunk);
                FUZZ_CHECK(back.size() == 1 && back[0].size() == 5);
                for (std::size_t f = 0; f < 5; ++f) {
                    const StoredValue again = CsvStoredValue(back[0][f], f == 2);
                    FUZZ_CHECK(again.type == stored[f].type && again.integer == stored[f].integer
                        && again.bytes == stored[f].bytes
                        && std::bit_cast<std::uint64_t>(again.real)
                            == std::bit_cast<std::uint64_t>(stored[f].real));
                }
            }
        }

        LedgerEntry e;
        std::vector<std::string> rowProblems;
        if (CsvRowToEntry(fields, columns, e, rowProblems)) {
            std::string line;
            AppendCsvEntry(line, e);
            const auto exported = readAll(line, chunk);
            FUZZ_CHECK(exported.size() == 1);
            LedgerEntry back;
            FUZZ_CHECK(CsvRowToEntry(exported[0], columns, back, rowProblems));
            FUZZ_CHECK(back.ID == e.ID && back.Fecha == e.Fecha && back.Concepto == e.Concepto);
            FUZZ_CHECK(back.Debe == e.Debe && back.Haber == e.Haber);
        } else {
            FUZZ_CHECK(!rowProblems.empty());
        }
    }
    return 0;
}
