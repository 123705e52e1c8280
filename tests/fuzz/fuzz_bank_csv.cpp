// The bank CSV reader on any bytes, its columns once by header name and once
// by number; see FuzzStatement.h.

#include "FuzzStatement.h"
#include "platform/statement/BankCsvReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vandrel;
    const bool byName = size > 0 && (data[0] & 0x40) != 0;
    return fuzz::FuzzStatementReader(data, size,
        [&](StatementInput& input, const StatementOptions& given, const MovementSink& sink) {
            StatementOptions o = given;
            // Strings, not literals, are assigned: GCC 12 warns of an
            // overlap (-Wrestrict) that cannot happen for a short literal.
            o.csv.date = std::string(byName ? "Fecha" : "1");
            o.csv.concepts = { byName ? "Concepto" : "2", "4" };
            if (byName) {
                o.csv.amount = std::string("Importe");
            } else {
                o.csv.debit = std::string("3");
                o.csv.credit = std::string("5");
            }
            o.csv.decimalComma = (size > 0 && (data[0] & 0x80) != 0);
            o.csv.skip = size > 0 ? (data[0] >> 5) & 1 : 0;
            return ReadBankCsv(input, o, sink);
        });
}
