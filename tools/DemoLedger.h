#pragma once

#include <vector>

#include "ledger/LedgerEntry.h"

namespace vandrel {

/// About forty entries of a household account over four months, some with
/// an empty amount, for a first look at the program.
std::vector<LedgerEntry> DemoEntries();

} // namespace vandrel
