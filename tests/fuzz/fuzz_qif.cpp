// The QIF reader on any bytes; see FuzzStatement.h.

#include "FuzzStatement.h"
#include "platform/statement/QifReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return vandrel::fuzz::FuzzStatementReader(data, size, vandrel::ReadQif);
}
