/*
 * Makes SQLite table files from column definitions and rows pulled from a callback, checks a file
 * for damage, and streams stored columns back. Making a file from typed field values and from
 * values as stored both end in makeTableFile, which builds the SQL, asks for one row at a time and
 * lets SafeFile put the finished file in place. The check and the scan each open their own
 * read-only connection. SQLite errors leave as EDatabaseError with the path and the engine's text,
 * except damage met by the integrity check, which is returned as a finding.
 */
#include "platform/db/TableFile.h"

#include <cerrno>
#include <filesystem>
#include <memory>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/SqlValue.h"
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
    const std::function<bool(SQLite::Statement&)>& bindNext)
{
    std::string create = "CREATE TABLE " + QuoteIdentifier(table) + " (";
    std::string insertColumns;
    std::string insertValues;
    // The three lists grow in step, so parameter i + 1 of the insert belongs to columns[i]; two
    // columns give "?, ?". A kind with no storable type throws here, before the disk is touched.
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
    // An early refusal that spares making all the rows first. symlink_status does not follow
    // links, so a link whose target is gone also counts as existing. When the status cannot be
    // read, the test is false and SafeFile meets the problem itself.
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
        // Declared outside the inner try, so the connection is already closed when the destructor
        // removes the journal, on success and on failure alike.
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
            if (bindNext) {
                SQLite::Statement insert(db,
                    "INSERT INTO " + QuoteIdentifier(table) + " (" + insertColumns + ") VALUES ("
                        + insertValues + ")");
                // A statement that has run must be reset before it takes new values, and clearing
                // the bindings makes a parameter that bindNext leaves alone NULL instead of the
                // previous row's value.
                while (true) {
                    insert.reset();
                    insert.clearBindings();
                    if (!bindNext(insert)) {
                        break;
                    }
                    insert.exec();
                }
            }
            tx.commit();
        } catch (const SQLite::Exception& e) {
            throw EDatabaseError(
                "The table file cannot be made.", path, e.what(), e.getExtendedErrorCode());
        }
        // Reached only after the inner block has closed the database, so no connection holds the
        // temporary file when it takes its final name.
        file.Commit();
    } catch (const EFileError& e) {
        // EEXIST means that the name was taken after the early check; it gets the same message as
        // there, without system detail.
        throw EDatabaseError(e.SystemError() == EEXIST ? "The table file already exists."
                                                       : "The table file cannot be made.",
            path, e.SystemError() == EEXIST ? std::string() : e.Detail());
    }
}

// Binds by the value's own storage type, not the column's kind, so stored values are passed on
// without conversion by field rules. `index` counts from 1.
void bindStored(SQLite::Statement& st, int index, const StoredValue& v)
{
    switch (v.type) {
    case StoredValue::Type::Null:
        st.bind(index);
        break;
    case StoredValue::Type::Integer:
        st.bind(index, static_cast<int64_t>(v.integer));
        break;
    case StoredValue::Type::Float:
        st.bind(index, v.real);
        break;
    case StoredValue::Type::Text:
        st.bind(index, v.bytes);
        break;
    case StoredValue::Type::Blob:
        st.bind(index, v.bytes.data(), static_cast<int>(v.bytes.size()));
        break;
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
        !nextRow ? std::function<bool(SQLite::Statement&)>() : [&](SQLite::Statement& insert) {
            // Cleared for each row, so a value the callback does not set cannot carry over from
            // the row before.
            row.assign(columns.size(), FieldValue {});
            if (!nextRow(row)) {
                return false;
            }
            for (std::size_t i = 0; i < columns.size(); ++i) {
                BindFieldValue(insert, static_cast<int>(i + 1), row[i], columns[i].kind);
            }
            return true;
        });
}

// Unlike the typed version, this one calls nextRow unconditionally, so it must hold a function
// even for an empty table, where it returns false at once.
void CreateStoredTableFile(const std::string& path, const std::string& table,
    const std::vector<ColumnDefinition>& columns, ExistingTarget existing,
    const std::function<bool(StoredRow&)>& nextRow)
{
    StoredRow row;
    makeTableFile(path, table, columns, existing, [&](SQLite::Statement& insert) {
        row.assign(columns.size(), StoredValue {});
        if (!nextRow(row)) {
            return false;
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            bindStored(insert, static_cast<int>(i + 1), row[i]);
        }
        return true;
    });
}

// An empty result means that the engine reported nothing but "ok". Failing to open or read the
// file for a reason other than corruption throws instead.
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
        // The low byte of an extended code is the primary one: 267 & 0xff is 11, SQLITE_CORRUPT.
        // Findings collected before the error are kept.
        if ((code & 0xff) == SQLITE_CORRUPT) {
            problems.push_back(e.what());
            return problems;
        }
        throw EDatabaseError("The table file cannot be read.", path, e.what(), code);
    }
    return problems;
}

// Calls `row` in rowid order with one StoredRow that is reused, so a callback must copy what it
// wants to keep. Only the member matching `type` is set for a row; the others may still hold an
// earlier row's data.
void ScanStoredColumns(const std::string& path, const std::string& table,
    const std::vector<std::string>& columns, const std::function<void(const StoredRow&)>& row)
{
    std::string list;
    for (const auto& c : columns) {
        list += (list.empty() ? "" : ", ") + QuoteIdentifier(c);
    }
    try {
        // A connection of its own, seen by no other thread: no locking per call.
        SQLite::Database db(path, SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        // With no columns asked for, rowid keeps the SELECT valid, and the callback still runs
        // once per row, with an empty StoredRow.
        const std::string sql = "SELECT " + (list.empty() ? std::string("rowid") : list) + " FROM "
            + QuoteIdentifier(table) + " ORDER BY rowid";
        sqlite3_stmt* prepared = nullptr;
        if (const int rc = sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &prepared, nullptr);
            rc != SQLITE_OK) {
            throw SQLite::Exception(db.getHandle(), rc);
        }
        // Declared after the connection, so the statement is finalized before the database closes,
        // also when the callback throws.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(
            prepared, sqlite3_finalize);
        sqlite3_stmt* raw = statement.get();
        StoredRow values(columns.size());
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const int c = static_cast<int>(i);
                StoredValue& v = values[i];
                switch (sqlite3_column_type(raw, c)) {
                case SQLITE_INTEGER:
                    v.type = StoredValue::Type::Integer;
                    v.integer = sqlite3_column_int64(raw, c);
                    break;
                case SQLITE_FLOAT:
                    v.type = StoredValue::Type::Float;
                    v.real = sqlite3_column_double(raw, c);
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB: {
                    v.type = sqlite3_column_type(raw, c) == SQLITE_TEXT ? StoredValue::Type::Text
                                                                        : StoredValue::Type::Blob;
                    // The bytes are fetched before their count, the order SQLite advises. The
                    // pointer is null for a zero-length blob, hence the fallback, and the explicit
                    // length keeps zero bytes inside a value.
                    const auto* data = static_cast<const char*>(sqlite3_column_blob(raw, c));
                    v.bytes.assign(
                        data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, c)));
                    break;
                }
                default:
                    v.type = StoredValue::Type::Null;
                    break;
                }
            }
            row(values);
        }
        // The loop also ends on an error, and only SQLITE_DONE proves that the last row was
        // reached. Rows handed over before a failure are not taken back.
        if (rc != SQLITE_DONE) {
            throw SQLite::Exception(db.getHandle(), rc);
        }
    } catch (const SQLite::Exception& e) {
        throw EDatabaseError(
            "The table file cannot be read.", path, e.what(), e.getExtendedErrorCode());
    }
}

} // namespace vandrel
