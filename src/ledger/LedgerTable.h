#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ledger/LedgerEntry.h"
#include "ledger/LedgerSchema.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/db/TableFile.h"

namespace vandrel {

/// The ledger data set `Table1` over `vdr.db` with its six field objects,
/// the balance rule and the default of a new entry. It opens nothing by
/// itself: the window that holds it opens `Table1` once it is built.
class LedgerTable {
public:
    LedgerTable();
    LedgerTable(const LedgerTable&) = delete;
    LedgerTable& operator=(const LedgerTable&) = delete;

private:
    // Field objects come first so that they outlive the data set listing them.
    std::vector<std::unique_ptr<TField>> m_fields;

public:
    // The fields of the ledger's columns (LedgerColumns), in that order;
    // these are the ones the program's code names.
    TAutoIncField& Table1ID;
    TDateField& Table1Fecha;
    TStringField& Table1Concepto;
    TCurrencyField& Table1Debe;
    TCurrencyField& Table1Haber;
    TCurrencyField& Table1Saldo;
    TTable Table1;

    /// Opens `Table1` on its TableName. Throws what the open throws; for a
    /// ledger still kept as a Paradox table, with the command that converts it.
    void Open();

    /// The field of a column of LedgerColumns.
    TField& FieldOf(const LedgerColumn& column) const;

    /// `OnCalcFields`: `Saldo` is the entry's own Haber minus Debe.
    void Table1CalcFields(TTable& dataSet);
    /// `OnNewRecord`: a new entry is dated today (local date, no time).
    void Table1NewRecord(TTable& dataSet);
};

/// The table file's name, looked up in the working directory.
inline constexpr const char* kLedgerFileName = "vdr.db";
/// The table inside it, named after the file so the data set finds it.
inline constexpr const char* kLedgerTableName = "vdr";

/// The definition the program carries for the ledger table: its stored
/// columns (LedgerColumns) with their kinds and sizes, none required. Only
/// table creation uses it.
std::vector<ColumnDefinition> LedgerDefinition();

/// Makes `row` the stored fields of an entry as a row of the ledger table,
/// in the table's column order (`ID` left empty unless `withId`); `Concepto`
/// is cut to the characters the field keeps.
void FillLedgerRow(const LedgerEntry& entry, bool withId, std::vector<FieldValue>& row);
/// The entry a row in the table's column order holds; a value of another
/// kind than its field's reads as empty.
LedgerEntry LedgerEntryOfRow(const std::vector<FieldValue>& row);

/// How a new ledger file keeps the `ID`s of the entries it is made with.
enum class LedgerIds {
    Numbered, ///< the engine numbers the entries; IDs given are ignored
    Kept, ///< every entry's ID is its key; they must rise strictly in the order given
    /// IDs kept as they come (empty, repeated, in any order) in a plain
    /// column, the entries in the order given; new entries get the next
    /// number above the highest
    KeptInOrder,
};

/// Makes a new ledger file (refusing an existing one unless `existing` says
/// to replace it) holding the entries `next` hands out until it returns
/// false, in that order and in one transaction; throws what `next` throws,
/// leaving no file.
void CreateLedgerFile(const std::string& path, const std::function<bool(LedgerEntry&)>& next,
    LedgerIds ids, ExistingTarget existing = ExistingTarget::Keep);

/// Makes a new, empty ledger file (refusing an existing one unless
/// `existing` says to replace it), then adds the given entries in one
/// transaction. Whatever the file is called, its table is the ledger's, so
/// the file serves once it is named vdr.db.
void CreateLedgerFile(const std::string& path, const std::vector<LedgerEntry>& entries = {},
    ExistingTarget existing = ExistingTarget::Keep);

} // namespace vandrel
