/*
 * Asks one file's schema catalogue two questions over a single read-only connection. Triggers are
 * matched by the table they are recorded against, while views are matched by scanning their stored
 * definition text, so a view can be listed for a mere mention in a comment or string literal.
 */
#include "platform/db/TableDependents.h"

#include <algorithm>

#include <sqlite3.h>

#include "platform/db/SharedFileLock.h"
#include "platform/db/SqlConnection.h"

namespace vandrel {

namespace {

char lower(char c)
{
    // Folds ASCII letters only, as NOCASE does in the trigger query.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool wordChar(char c)
{
    // Bytes from 0x80 up count as word parts, so a UTF-8 letter beside a match extends the word.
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
    // With table "orders", "orders_old" fails on the "_" after it, and the search resumes one
    // character on.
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
    // Declared before the connection, so it is destroyed after it.
    std::unique_ptr<SharedFileLock> lock;
    const auto db = OpenForReading(path, lock);
    SqlStatement triggers = db->Prepare("SELECT name FROM sqlite_schema WHERE type = 'trigger' "
                                        "AND tbl_name = ?1 COLLATE NOCASE ORDER BY name");
    triggers.Bind(1, std::string_view(table));
    while (triggers.Step()) {
        found.push_back({ TableDependent::Kind::Trigger, triggers.Text(0) });
    }
    // A view's tbl_name is its own name, so only its SQL shows what it reads.
    SqlStatement views = db->Prepare(
        "SELECT name, coalesce(sql, '') FROM sqlite_schema WHERE type = 'view' ORDER BY name");
    while (views.Step()) {
        if (names(views.Text(1), table)) {
            found.push_back({ TableDependent::Kind::View, views.Text(0) });
        }
    }
    return found;
}

} // namespace vandrel
