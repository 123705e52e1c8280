#pragma once

// Temporary ledger files for the data set's tests.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "LedgerEntries.h"
#include "OtherProgram.h"
#include "TestFormatSettings.h"
#include "TemporaryFolder.h"
#include "ledger/LedgerTable.h"

namespace vandrel::testing {

/// A folder of its own per test, removed afterwards.
using TempDir = TemporaryFolder;

inline std::int64_t CountRows(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM vdr").getInt64();
}

} // namespace vandrel::testing
