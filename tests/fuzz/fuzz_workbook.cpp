// The spreadsheet and HTML readers, with the header recognition and cell
// reading they hand their rows to, on any bytes; see FuzzStatement.h. One
// target a format, chosen by VANDREL_FUZZ_FORMAT at build time.

#include "FuzzStatement.h"
#include "platform/statement/StatementFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vandrel;
    return fuzz::FuzzStatementReader(data, size,
        [](StatementInput& input, const StatementOptions& options, const MovementSink& sink) {
            return ReadStatement(StatementFormat::VANDREL_FUZZ_FORMAT, input, options, sink);
        });
}
