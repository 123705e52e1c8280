#include "platform/db/TableFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/SqlValue.h"
#include "platform/db/TableStore.h"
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
        if (c.kind != FieldKind::AutoInc) {
            insertColumns += (insertColumns.empty() ? "" : ", ") + QuoteIdentifier(c.name);
            insertValues += insertValues.empty() ? "?" : ", ?";
        }
    }
    create += ")";

    // Claiming the name first makes "never overwrite" hold even against a
    // file that appears meanwhile; SQLite takes an empty file as a new database.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        const int err = errno;
        throw EDatabaseError((err == EEXIST ? std::string("The table file already exists.")
                                            : std::string("The table file cannot be made."))
            + "\nFile: " + path + (err == EEXIST ? "" : "\n" + std::string(std::strerror(err))));
    }
    ::close(fd);
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        db.exec(create);
        if (nextRow && !insertColumns.empty()) {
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
                int n = 1;
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    if (columns[i].kind != FieldKind::AutoInc) {
                        BindFieldValue(insert, n++, row[i], columns[i].kind);
                    }
                }
                insert.exec();
            }
        }
        tx.commit();
    } catch (const SQLite::Exception& e) {
        std::filesystem::remove(path);
        throw EDatabaseError(
            std::string("The table file cannot be made.\nFile: ") + path + "\n" + e.what(),
            e.getExtendedErrorCode());
    } catch (...) {
        std::filesystem::remove(path);
        throw;
    }
}

} // namespace vandrel
