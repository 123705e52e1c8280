#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/FieldValue.h"
#include "platform/db/StoredValue.h"
#include "platform/db/TField.h"
#include "platform/file/SafeFile.h"

namespace vandrel {

/// A column of a table definition, for making a new table file.
struct ColumnDefinition {
    std::string name;
    FieldKind kind = FieldKind::Unknown;
    int size = 0; ///< characters, for text
    bool required = false;
};

/// Makes a new table file at `path` holding one table `table` with these
/// columns (a data set finds it when the file is named after it); then adds the rows that
/// `nextRow` hands out (one vector of values per row, in column order; an
/// AutoInc column left empty is numbered by the engine, one given is kept)
/// until it returns false, all in one transaction. Refuses an existing file
/// (see below for replacing one). Throws EDatabaseError, and lets
/// through what `nextRow` throws; the file appears only once it is whole, so
/// a failed or interrupted make leaves none behind (and the old file as it was).
void CreateTableFile(const std::string& path, const std::string& table,
    const std::vector<ColumnDefinition>& columns,
    const std::function<bool(std::vector<FieldValue>&)>& nextRow = {});
/// CreateTableFile, replacing an existing file when `existing` says so.
void CreateTableFile(const std::string& path, const std::string& table,
    const std::vector<ColumnDefinition>& columns, ExistingTarget existing,
    const std::function<bool(std::vector<FieldValue>&)>& nextRow);

/// CreateTableFile with each row's values exactly as they are to be stored:
/// each value is bound in its own storage class (the column's affinity then
/// applies as for any insert), so values of any kind can be put back.
void CreateStoredTableFile(const std::string& path, const std::string& table,
    const std::vector<ColumnDefinition>& columns, ExistingTarget existing,
    const std::function<bool(StoredRow&)>& nextRow);

/// SQLite's own integrity check of the table file at `path`, opened for
/// reading only: one text per problem it finds, none when the file is sound.
/// Throws EDatabaseError when the file cannot be read as a table file.
std::vector<std::string> CheckTableIntegrity(const std::string& path);

/// Reads the columns `columns` (found by name, case ignored) of every row of
/// `table` in the file at `path`, opened for reading only, in natural order
/// and exactly as stored, handing over one row at a time (the same vector
/// refilled). Throws EDatabaseError, naming a column that is not there.
void ScanStoredColumns(const std::string& path, const std::string& table,
    const std::vector<std::string>& columns, const std::function<void(const StoredRow&)>& row);

} // namespace vandrel
