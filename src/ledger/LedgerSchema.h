#pragma once

// The ledger's columns, described once: the five stored in vdr.db and the
// calculated Saldo. The field objects and their binding, the definition a
// new ledger file is made with, the grid's columns, the CSV form, the
// Paradox conversion and the tool's check are all derived from this table,
// and every one of them finds a column by its name, never by its place.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ledger/LedgerEntry.h"
#include "platform/db/FieldValue.h"
#include "platform/db/ParadoxTable.h"
#include "platform/db/TField.h"

namespace vandrel {

/// Where a LedgerEntry keeps a column's value.
using LedgerEntryMember
    = std::variant<std::optional<std::int64_t> LedgerEntry::*, std::optional<double> LedgerEntry::*,
        std::optional<std::string> LedgerEntry::*, std::optional<Currency> LedgerEntry::*>;

/// How a grid column sets its title or its values.
enum class ColumnAlignment {
    Left,
    Center,
    Right,
};

/// One column of the ledger.
struct LedgerColumn {
    const char* name; ///< the field's name, the stored column's and the CSV header's
    FieldKind kind;
    bool stored; ///< false: calculated each time an entry is read
    int size; ///< characters kept, for text; 0 otherwise
    int displayWidth; ///< characters
    /// The kinds of a Paradox table's column it is taken from; none: not
    /// taken from Paradox tables.
    std::initializer_list<ParadoxType> paradoxKinds;
    const char* gridTitle; ///< nullptr: not shown in the grid
    int gridWidth; ///< pixels; -1: the default width from the field
    ColumnAlignment titleAlignment;
    ColumnAlignment alignment; ///< of the values
    bool inCsv; ///< a column of the CSV form
    LedgerEntryMember entry;
};

/// Every column, in data-set order.
std::span<const LedgerColumn> LedgerColumns();

/// The column of that name (ASCII letters in either case), or nullptr.
const LedgerColumn* FindLedgerColumn(std::string_view name);

/// The columns kept in the file, in data-set order.
const std::vector<const LedgerColumn*>& StoredLedgerColumns();
/// The columns of the CSV form, in its order.
const std::vector<const LedgerColumn*>& CsvLedgerColumns();

/// Columns' names as a sentence: "ID, Fecha, Concepto, Debe and Haber".
std::string ColumnNamesText(const std::vector<const LedgerColumn*>& columns);

/// The column's value in the entry: empty, an integer (`ID`), a floating
/// value (dates as TDateTime, amounts) or text; a Currency as its floating
/// value.
FieldValue EntryValue(const LedgerEntry& entry, const LedgerColumn& column);

/// Puts a value of the kind EntryValue gives into the entry; an empty one
/// empties it. A value of another kind empties it too.
void SetEntryValue(LedgerEntry& entry, const LedgerColumn& column, FieldValue value);

/// Puts a value into the column's member of the entry when the member holds
/// values of its type (a Currency member takes a double); else does nothing.
/// Readers that parse a value of a known type write it straight in with it.
template <typename T>
void AssignEntryValue(LedgerEntry& entry, const LedgerColumn& column, T&& value)
{
    std::visit(
        [&](auto member) {
            auto& into = entry.*member;
            using M = typename std::decay_t<decltype(into)>::value_type;
            using V = std::decay_t<T>;
            if constexpr (std::is_same_v<M, V>) {
                into = std::forward<T>(value);
            } else if constexpr (std::is_same_v<M, Currency> && std::is_same_v<V, double>) {
                into = Currency::fromDouble(value);
            }
        },
        column.entry);
}

/// A new field object for the column, of the class its kind takes, with its
/// size and display width; calculated when the column is not stored.
std::unique_ptr<TField> MakeLedgerField(const LedgerColumn& column);

} // namespace vandrel
