#pragma once

// What else in a table file acts on a table: its triggers run unseen with
// every write, and views name it to other programs.

#include <string>
#include <vector>

namespace vandrel {

/// A trigger on a table, or a view whose definition names it.
struct TableDependent {
    enum class Kind {
        Trigger,
        View,
    };
    Kind kind = Kind::Trigger;
    std::string name;
};

/// The triggers on `table` and the views that name it (as a word of their
/// definition, quoted or not, case ignored) in the file at `path`, opened
/// for reading only, triggers first, each in name order. Throws
/// EDatabaseError when the file cannot be read.
std::vector<TableDependent> TableDependents(const std::string& path, const std::string& table);

} // namespace vandrel
