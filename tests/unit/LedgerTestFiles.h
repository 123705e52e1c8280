#pragma once

// Temporary ledger files for the data set's tests.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "TestFormatSettings.h"
#include "TemporaryFolder.h"
#include "ledger/LedgerTable.h"

namespace vandrel::testing {

/// A folder of its own per test, removed afterwards.
using TempDir = TemporaryFolder;

inline LedgerEntry Entry(const char* fecha, const char* concepto, std::optional<double> debe,
    std::optional<double> haber)
{
    LedgerEntry e;
    if (fecha) {
        e.Fecha = *FromIsoDate(fecha);
    }
    if (concepto) {
        e.Concepto = concepto;
    }
    e.Debe = debe;
    e.Haber = haber;
    return e;
}

/// Runs SQL on a file as another program would.
inline void ExecSql(const std::string& path, const std::string& sql)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
}

inline std::int64_t CountRows(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM vdr").getInt64();
}

} // namespace vandrel::testing
