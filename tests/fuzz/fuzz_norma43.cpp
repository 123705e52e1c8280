// The Norma 43 reader on any bytes; see FuzzStatement.h.

#include "FuzzStatement.h"
#include "platform/statement/Norma43Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return vandrel::fuzz::FuzzStatementReader(data, size, vandrel::ReadNorma43);
}
