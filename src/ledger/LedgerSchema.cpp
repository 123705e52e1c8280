/*
 * Keeps the ledger's columns in one constant table and answers every question about them from it.
 * Lookups and the filtered lists hand out pointers into that table, so they stay valid for the
 * whole run and a column is identified by its address. EntryValue and SetEntryValue reach an
 * entry's field through the member pointer in the column's row, which lets callers loop over
 * columns without naming a field. MakeLedgerField turns a row into the matching field object.
 */
#include "ledger/LedgerSchema.h"

#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

using enum ColumnAlignment;

// A new column is a row here and, when the program keeps its value in an
// entry, a member of LedgerEntry; everything else follows from the row.
// clang-format off
const LedgerColumn kLedgerColumns[] = {
    // name      kind                 stored size display Paradox kinds                                   grid title  width title   values  CSV   entry
    {"ID",       FieldKind::AutoInc,  true,   0,   15, {ParadoxType::AutoInc, ParadoxType::Long},  nullptr,    -1,  Left,   Left,   true,  &LedgerEntry::ID},
    {"Fecha",    FieldKind::Date,     true,   0,   15, {ParadoxType::Date},                        "Fecha",    61,  Center, Left,   true,  &LedgerEntry::Fecha},
    {"Concepto", FieldKind::String,   true,  80,   59, {ParadoxType::Alpha},                       "Concepto", 276, Left,   Left,   true,  &LedgerEntry::Concepto},
    {"Debe",     FieldKind::Currency, true,   0,   15, {ParadoxType::Money, ParadoxType::Number},  "Debe",     -1,  Center, Right,  true,  &LedgerEntry::Debe},
    {"Haber",    FieldKind::Currency, true,   0,   15, {ParadoxType::Money, ParadoxType::Number},  "Haber",    -1,  Center, Right,  true,  &LedgerEntry::Haber},
    {"Saldo",    FieldKind::Currency, false,  0,   12, {},                                         "Saldo",    98,  Center, Right,  false, &LedgerEntry::Saldo},
};
// clang-format on

std::vector<const LedgerColumn*> columnsWhere(bool LedgerColumn::*flag)
{
    std::vector<const LedgerColumn*> columns;
    // The loop must go by reference: the addresses collected are those of the table's rows, and a
    // copy's address would dangle after each turn.
    for (const LedgerColumn& c : kLedgerColumns) {
        if (c.*flag) {
            columns.push_back(&c);
        }
    }
    return columns;
}

} // namespace

std::span<const LedgerColumn> LedgerColumns()
{
    return kLedgerColumns;
}

const LedgerColumn* FindLedgerColumn(std::string_view name)
{
    for (const LedgerColumn& c : kLedgerColumns) {
        if (EqualsIgnoringAsciiCase(c.name, name)) {
            return &c;
        }
    }
    return nullptr;
}

const std::vector<const LedgerColumn*>& StoredLedgerColumns()
{
    // Built on the first call and kept, so the returned reference stays good and later calls cost
    // nothing.
    static const std::vector<const LedgerColumn*> columns = columnsWhere(&LedgerColumn::stored);
    return columns;
}

const std::vector<const LedgerColumn*>& CsvLedgerColumns()
{
    static const std::vector<const LedgerColumn*> columns = columnsWhere(&LedgerColumn::inCsv);
    return columns;
}

std::string ColumnNamesText(const std::vector<const LedgerColumn*>& columns)
{
    std::string text;
    // With five names, i = 1 to 3 put ", " in front and i = 4 puts " and ". A single name gets no
    // separator, and an empty list gives an empty text.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            text += i + 1 == columns.size() ? " and " : ", ";
        }
        text += columns[i]->name;
    }
    return text;
}

FieldValue EntryValue(const LedgerEntry& entry, const LedgerColumn& column)
{
    return std::visit(
        [&](auto member) -> FieldValue {
            const auto& value = entry.*member;
            if (!value) {
                return std::monostate {};
            }
            // Currency is the one member type turned into another here; dates and amounts are
            // already doubles, and the integer and the text pass through as they are.
            if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, Currency>) {
                return value->toDouble();
            } else {
                return *value;
            }
        },
        column.entry);
}

void SetEntryValue(LedgerEntry& entry, const LedgerColumn& column, FieldValue value)
{
    // Emptied first because AssignEntryValue leaves the member alone when the types differ. Text
    // given for Debe, or even an integer, therefore leaves Debe empty instead of keeping the old
    // amount.
    std::visit([&](auto member) { (entry.*member).reset(); }, column.entry);
    std::visit(
        [&](auto&& v) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
                AssignEntryValue(entry, column, std::forward<decltype(v)>(v));
            }
        },
        value);
}

std::unique_ptr<TField> MakeLedgerField(const LedgerColumn& column)
{
    std::unique_ptr<TField> field;
    switch (column.kind) {
    case FieldKind::AutoInc:
        field = std::make_unique<TAutoIncField>(column.name);
        break;
    case FieldKind::Date:
        field = std::make_unique<TDateField>(column.name);
        break;
    case FieldKind::String:
        field = std::make_unique<TStringField>(column.name, column.size);
        break;
    case FieldKind::Currency:
        field = std::make_unique<TCurrencyField>(column.name);
        break;
    default:
        field = std::make_unique<TField>(column.name, column.kind, column.size);
        break;
    }
    field->DisplayWidth = column.displayWidth;
    // True for Saldo alone, the one row not stored.
    field->Calculated = !column.stored;
    return field;
}

} // namespace vandrel
