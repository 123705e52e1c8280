#pragma once

// Temporary ledger files for the data set's tests.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "TestFormatSettings.h"
#include "ledger/LedgerTable.h"

namespace vandrel::testing {

/// A folder of its own per test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vandrel-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(
            m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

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
