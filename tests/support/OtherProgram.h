#pragma once

// Another program at work on a ledger file, as the sharing tests need it.

#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

namespace vandrel::testing {

/// Runs SQL on a file as another program would: its own connection, opened
/// and closed around the statements.
inline void ExecSql(const std::string& path, const std::string& sql)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
}

} // namespace vandrel::testing
