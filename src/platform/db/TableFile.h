#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/FieldValue.h"
#include "platform/db/TField.h"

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
/// `nextRow` hands out (one vector of values per row, in column order, an
/// AutoInc column's value ignored) until it returns false, all in one
/// transaction. Refuses an existing file. Throws EDatabaseError; a failed
/// make leaves no file behind.
void CreateTableFile(const std::string& path, const std::string& table,
                     const std::vector<ColumnDefinition>& columns,
    const std::function<bool(std::vector<FieldValue>&)>& nextRow = {});

} // namespace vandrel
