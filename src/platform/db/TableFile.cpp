#include "platform/db/TableFile.h"

#include <cerrno>
#include <filesystem>
#include <memory>

#include <sqlite3.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/SharedFileLock.h"
#include "platform/db/SqlConnection.h"
#include "platform/db/SqlTransaction.h"
#include "platform/db/TableStore.h"
#include "platform/file/SafeFile.h"
#include "platform/locale/DateTime.h"

namespace vandrel {

namespace {

// The declared type decides how SQLite stores a value: DATE and MONEY get numeric affinity, so a
// whole amount such as 5.0 is kept as the integer 5, while REAL keeps it floating. Size 30 gives
// VARCHAR(30), a length SQLite records but does not enforce.
std::string columnType(const ColumnDefinition& c)
{
    switch (c.kind) {
    case FieldKind::AutoInc:
        // This exact form makes the column another name for the rowid, and AUTOINCREMENT keeps the
        // numbers of deleted rows from being given out again.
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

// Without an ExistingTarget the call refuses a path that is already taken.
void CreateTableFile(const std::string& path, const std::string& table,
    const std::vector<ColumnDefinition>& columns,
    const std::function<bool(std::vector<FieldValue>&)>& nextRow)
{
    CreateTableFile(path, table, columns, ExistingTarget::Keep, nextRow);
}

namespace {

// Makes the table file; `bindNext` binds the next row's values to the
// insert (reset, its bindings cleared) and returns false after the last.
void makeTableFile(const std::string& path, const std::string& table,
    const std::vector<ColumnDefinition>& columns, ExistingTarget existing,
    const std::function<bool(SqlStatement&)>& bindNext)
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
    if (existing == ExistingTarget::Keep && fs::exists(fs::symlink_status(path, ec))) {
        throw EDatabaseError("The table file already exists.", path, "");
    }
    // The table is made in a temporary file beside the target, which takes
    // the target's name only once it is whole and only while no file has
    // that name: an interrupted make leaves no half table, and one that
    // appeared meanwhile is never overwritten.
    try {
        SafeFile file(path, existing);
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
            const auto db = SqlConnection::Open(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
            // Nobody else knows the file before it is whole, and a failed
            // make removes it: a journal and syncs along the way guard
            // nothing. The file is synced once, before it takes its name.
            db->Exec("PRAGMA journal_mode = OFF");
            db->Exec("PRAGMA synchronous = OFF");
            db->Exec("PRAGMA locking_mode = EXCLUSIVE");
            SqlTransaction tx(*db);
            db->Exec(create);
            if (bindNext) {
                SqlStatement insert = db->Prepare("INSERT INTO " + QuoteIdentifier(table) + " ("
                    + insertColumns + ") VALUES (" + insertValues + ")");
                while (true) {
                    const SqlStatement::Run run(insert);
                    if (!bindNext(insert)) {
                        break;
                    }
                    insert.Exec();
                }
            }
            tx.Commit();
        } catch (const EDatabaseError& e) {
            // Said of the file asked for, not of the temporary one.
            throw EDatabaseError(
                "The table file cannot be made.", path, e.Detail(), e.EngineCode());
        }
        file.Commit();
    } catch (const EFileError& e) {
        throw EDatabaseError(e.SystemError() == EEXIST ? "The table file already exists."
                                                       : "The table file cannot be made.",
            path, e.SystemError() == EEXIST ? std::string() : e.Detail());
    }
}

} // namespace

void CreateTableFile(const std::string& path, const std::string& table,
    const std::vector<ColumnDefinition>& columns, ExistingTarget existing,
    const std::function<bool(std::vector<FieldValue>&)>& nextRow)
{
    std::vector<FieldValue> row;
    makeTableFile(
        path, table, columns, existing,
        !nextRow ? std::function<bool(SqlStatement&)>() : [&](SqlStatement& insert) {
            row.assign(columns.size(), FieldValue {});
            if (!nextRow(row)) {
                return false;
            }
            for (std::size_t i = 0; i < columns.size(); ++i) {
                insert.Bind(static_cast<int>(i + 1), row[i], columns[i].kind);
            }
            return true;
        });
}

void CreateStoredTableFile(const std::string& path, const std::string& table,
    const std::vector<ColumnDefinition>& columns, ExistingTarget existing,
    const std::function<bool(StoredRow&)>& nextRow)
{
    StoredRow row;
    makeTableFile(path, table, columns, existing, [&](SqlStatement& insert) {
        row.assign(columns.size(), StoredValue {});
        if (!nextRow(row)) {
            return false;
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            insert.Bind(static_cast<int>(i + 1), row[i]);
        }
        return true;
    });
}

std::vector<std::string> CheckTableIntegrity(const std::string& path)
{
    std::vector<std::string> problems;
    std::unique_ptr<SharedFileLock> lock;
    try {
        const auto db = OpenForReading(path, lock);
        SqlStatement check = db->Prepare("PRAGMA integrity_check");
        while (check.Step()) {
            std::string line = check.Text(0);
            if (line != "ok") {
                problems.push_back(std::move(line));
            }
        }
        if (lock) {
            lock->RequireUndisturbed(path);
        }
    } catch (const EDatabaseError& e) {
        // A file damaged past checking is a finding too, not a failure.
        if ((e.EngineCode() & 0xff) != SQLITE_CORRUPT) {
            throw;
        }
        // Damage seen in a file read as it stood, while another program's
        // log came beside it, is that program's write, not the file's.
        if (lock) {
            lock->RequireUndisturbed(path);
        }
        problems.push_back(e.Detail().empty() ? e.Message() : e.Detail());
    }
    return problems;
}

void ScanStoredColumns(const std::string& path, const std::string& table,
    const std::vector<std::string>& columns, const std::function<void(const StoredRow&)>& row)
{
    std::string list;
    for (const auto& c : columns) {
        list += (list.empty() ? "" : ", ") + QuoteIdentifier(c);
    }
    // A connection of its own, seen by no other thread: no locking per call.
    std::unique_ptr<SharedFileLock> lock;
    const auto db = OpenForReading(path, lock);
    StoredRow values(columns.size());
    try {
        SqlStatement st = db->Prepare("SELECT " + (list.empty() ? std::string("rowid") : list)
            + " FROM " + QuoteIdentifier(table) + " ORDER BY rowid");
        while (st.Step()) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                st.ReadStored(static_cast<int>(i), values[i]);
            }
            row(values);
        }
    } catch (const EDatabaseError&) {
        // A file read as it stood that fails while another program's log
        // came beside it was being written, not damaged.
        if (lock) {
            lock->RequireUndisturbed(path);
        }
        throw;
    }
    // What was read as the file stood is the ledger only if no log was
    // taken back into the file meanwhile.
    if (lock) {
        lock->RequireUndisturbed(path);
    }
}

} // namespace vandrel
