#include "platform/db/TableDependents.h"

#include <algorithm>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/db/EDatabaseError.h"

namespace vandrel {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool wordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

// Whether `sql` names `table` as a word of its own: bare, or in any of the
// quotes SQLite takes for a name ("", [], ``), letters in either case.
bool names(const std::string& sql, const std::string& table)
{
    std::string low;
    for (char c : sql) {
        low += lower(c);
    }
    std::string want;
    for (char c : table) {
        want += lower(c);
    }
    for (std::size_t at = low.find(want); at != std::string::npos; at = low.find(want, at + 1)) {
        const char before = at == 0 ? ' ' : low[at - 1];
        const std::size_t end = at + want.size();
        const char after = end >= low.size() ? ' ' : low[end];
        if (!wordChar(before) && !wordChar(after)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<TableDependent> TableDependents(const std::string& path, const std::string& table)
{
    std::vector<TableDependent> found;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement triggers(db,
            "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 "
            "COLLATE NOCASE ORDER BY name");
        triggers.bind(1, table);
        while (triggers.executeStep()) {
            found.push_back({ TableDependent::Kind::Trigger, triggers.getColumn(0).getString() });
        }
        SQLite::Statement views(db,
            "SELECT name, coalesce(sql, '') FROM sqlite_schema WHERE type = 'view' "
            "ORDER BY name");
        while (views.executeStep()) {
            if (names(views.getColumn(1).getString(), table)) {
                found.push_back({ TableDependent::Kind::View, views.getColumn(0).getString() });
            }
        }
    } catch (const SQLite::Exception& e) {
        throw EDatabaseError(
            "The table file cannot be read.", path, e.what(), e.getExtendedErrorCode());
    }
    return found;
}

} // namespace vandrel
