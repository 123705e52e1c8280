#include "platform/db/TableFile.h"

#include <cerrno>
#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/SqlValue.h"
#include "platform/db/TableStore.h"
#include "platform/file/SafeFile.h"
#include "platform/locale/DateTime.h"

namespace vandrel {

namespace {

std::string columnType(const ColumnDefinition& c)
{
    switch (c.kind) {
    case FieldKind::AutoInc:
        return "INTEGER PRIMARY KEY AUTOINCREMENT";
    case FieldKind::Integer:
        return "INTEGER";
    case FieldKind::Date:
        return "DATE";
    case FieldKind::String:
        return "VARCHAR(" + std::to_string(c.size) + ")";
    case FieldKind::Currency:
        return "MONEY";
    case FieldKind::Float:
        return "REAL";
    case FieldKind::Unknown:
        break;
    }
    throw EDatabaseError("Field '" + c.name + "' has no storable type");
}

} // namespace

void CreateTableFile(const std::string& path, const std::string& table,
    const std::vector<ColumnDefinition>& columns,
    const std::function<bool(std::vector<FieldValue>&)>& nextRow)
{
    std::string create = "CREATE TABLE " + QuoteIdentifier(table) + " (";
    std::string insertColumns;
    std::string insertValues;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& c = columns[i];
        create += (i ? ", " : "") + QuoteIdentifier(c.name) + " " + columnType(c)
            + (c.required ? " NOT NULL" : "");
        // An empty AutoInc value in an insert makes the engine number it.
        insertColumns += (insertColumns.empty() ? "" : ", ") + QuoteIdentifier(c.name);
        insertValues += insertValues.empty() ? "?" : ", ?";
    }
    create += ")";

    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) {
        throw EDatabaseError("The table file already exists.", path, "");
    }
    // The table is made in a temporary file beside the target, which takes
    // the target's name only once it is whole and only while no file has
    // that name: an interrupted make leaves no half table, and one that
    // appeared meanwhile is never overwritten.
    try {
        SafeFile file(path, ExistingTarget::Keep);
        const std::string temp = file.TemporaryPath();
        struct RemoveJournal {
            const std::string& temp;
            ~RemoveJournal()
            {
                std::error_code ignored;
                std::filesystem::remove(temp + "-journal", ignored);
            }
        } journal { temp };
        try {
            SQLite::Database db(temp, SQLite::OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
            // Nobody else knows the file before it is whole, and a failed
            // make removes it: a journal and syncs along the way guard
            // nothing. The file is synced once, before it takes its name.
            db.exec("PRAGMA journal_mode = OFF");
            db.exec("PRAGMA synchronous = OFF");
            db.exec("PRAGMA locking_mode = EXCLUSIVE");
            SQLite::Transaction tx(db);
            db.exec(create);
            if (nextRow) {
                SQLite::Statement insert(db,
                    "INSERT INTO " + QuoteIdentifier(table) + " (" + insertColumns + ") VALUES ("
                        + insertValues + ")");
                std::vector<FieldValue> row;
                while (true) {
                    row.assign(columns.size(), FieldValue {});
                    if (!nextRow(row)) {
                        break;
                    }
                    insert.reset();
                    for (std::size_t i = 0; i < columns.size(); ++i) {
                        BindFieldValue(insert, static_cast<int>(i + 1), row[i], columns[i].kind);
                    }
                    insert.exec();
                }
            }
            tx.commit();
        } catch (const SQLite::Exception& e) {
            throw EDatabaseError(
                "The table file cannot be made.", path, e.what(), e.getExtendedErrorCode());
        }
        file.Commit();
    } catch (const EFileError& e) {
        throw EDatabaseError(e.SystemError() == EEXIST ? "The table file already exists."
                                                       : "The table file cannot be made.",
            path, e.SystemError() == EEXIST ? std::string() : e.Detail());
    }
}

std::vector<std::string> CheckTableIntegrity(const std::string& path)
{
    std::vector<std::string> problems;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement check(db, "PRAGMA integrity_check");
        while (check.executeStep()) {
            std::string line = check.getColumn(0).getString();
            if (line != "ok") {
                problems.push_back(std::move(line));
            }
        }
    } catch (const SQLite::Exception& e) {
        const int code = e.getExtendedErrorCode();
        if ((code & 0xff) == SQLITE_CORRUPT) {
            problems.push_back(e.what());
            return problems;
        }
        throw EDatabaseError("The table file cannot be read.", path, e.what(), code);
    }
    return problems;
}

} // namespace vandrel
