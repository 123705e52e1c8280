/*
 * Ties the column table to the data set Table1 and to ledger files. The constructor makes one
 * field per column and hooks up the events: a typed amount is checked, the balance is worked out
 * by the same EntryBalance, and a new record gets its date. The functions after the class turn
 * entries into rows and back. Definition, rows and entries all follow the order of the stored
 * columns, so a cell's position alone says which column it belongs to.
 */
#include "ledger/LedgerTable.h"

#include <stdexcept>
#include <string_view>

#include "platform/db/EDatabaseError.h"
#include "platform/db/ParadoxTable.h"
#include "platform/shell/ShellQuote.h"

namespace vandrel {

namespace {

const char* const kBalanceOutOfRange
    = "El saldo del asiento (Haber menos Debe) queda fuera de rango";

// Keeps an empty field apart from a zero one; EntryBalance decides that empty counts as 0.
std::optional<double> amountOf(const TField& f)
{
    return f.IsNull() ? std::nullopt : std::optional<double>(f.AsFloat());
}

std::vector<std::unique_ptr<TField>> makeFields()
{
    std::vector<std::unique_ptr<TField>> fields;
    for (const LedgerColumn& c : LedgerColumns()) {
        fields.push_back(MakeLedgerField(c));
    }
    return fields;
}

// Compares names exactly, unlike FindLedgerColumn, and also requires the field's class to fit. A
// renamed column or a changed kind in the schema therefore stops the constructor with an
// exception. The reference stays valid while the vector owns the field.
template <typename T>
T& fieldNamed(const std::vector<std::unique_ptr<TField>>& fields, std::string_view name)
{
    for (const auto& f : fields) {
        if (f->FieldName() == name) {
            if (auto* field = dynamic_cast<T*>(f.get())) {
                return *field;
            }
        }
    }
    throw std::logic_error(
        "ledger: no field " + std::string(name) + " of the kind the program names");
}

} // namespace

std::optional<Currency> EntryBalance(std::optional<double> debe, std::optional<double> haber)
{
    // An empty amount becomes a Currency of 0, while an amount Currency cannot hold becomes an
    // empty optional; the test below tells them apart. Haber 100 and Debe 30 give 70; Haber 50
    // with Debe empty gives 50.
    const auto d = debe ? Currency::fromDouble(*debe) : std::optional<Currency>(Currency {});
    const auto h = haber ? Currency::fromDouble(*haber) : std::optional<Currency>(Currency {});
    if (!d || !h) {
        return std::nullopt;
    }
    return Currency::subtract(*h, *d);
}

// Members are initialised in the order the class declares them, so m_fields has to be declared
// ahead of the references that are looked up in it.
LedgerTable::LedgerTable()
    : m_fields(makeFields())
    , Table1ID(fieldNamed<TAutoIncField>(m_fields, "ID"))
    , Table1Fecha(fieldNamed<TDateField>(m_fields, "Fecha"))
    , Table1Concepto(fieldNamed<TStringField>(m_fields, "Concepto"))
    , Table1Debe(fieldNamed<TCurrencyField>(m_fields, "Debe"))
    , Table1Haber(fieldNamed<TCurrencyField>(m_fields, "Haber"))
    , Table1Saldo(fieldNamed<TCurrencyField>(m_fields, "Saldo"))
{
    Table1.Name = "Table1";
    Table1.TableName = kLedgerFileName;
    // Sorted by the balance it shows: Haber minus Debe, an empty amount as 0.
    Table1Saldo.SortBy = { { &Table1Haber, 1 }, { &Table1Debe, -1 } };
    for (const auto& f : m_fields) {
        f->SetDataSet(&Table1);
    }

    // A typed amount that fits Currency may still leave a difference that
    // does not; refuse it where it is typed rather than show a wrong balance.
    auto checkBalance = [this](TField&) {
        // Reads both amounts whichever field is being validated, since either one can push the
        // difference out of range.
        if (!EntryBalance(amountOf(Table1Debe), amountOf(Table1Haber))) {
            throw EDatabaseError(kBalanceOutOfRange);
        }
    };
    Table1Debe.OnValidate = checkBalance;
    Table1Haber.OnValidate = checkBalance;

    // These handlers capture this, and the fields hold the address of Table1, so the object has to
    // stay where it was constructed.
    Table1.OnCalcFields = [this](TTable& t) { Table1CalcFields(t); };
    Table1.OnNewRecord = [this](TTable& t) { Table1NewRecord(t); };
}

void LedgerTable::Table1CalcFields(TTable&)
{
    if (const auto saldo = EntryBalance(amountOf(Table1Debe), amountOf(Table1Haber))) {
        Table1Saldo.SetAsCurrency(*saldo);
    } else {
        // Amounts that did not come through validation can still have no balance; the field is
        // then emptied rather than throwing while a record is being read.
        Table1Saldo.Clear();
    }
}

void LedgerTable::Table1NewRecord(TTable& dataSet)
{
    Table1Fecha.SetAsDateTime(dataSet.Today());
}

void LedgerTable::Open()
{
    try {
        Table1.Open();
    } catch (const EDatabaseError& e) {
        // Looks at the file only after opening has failed, and only when the error carries no
        // detail of its own. Message, file and engine code are passed on unchanged.
        if (e.Detail().empty() && IsParadoxTableFile(Table1.TableName)) {
            // Quoted, so that the error box adds no full stop to the command.
            throw EDatabaseError(e.Message(), e.File(),
                "Convert it with \"vandrel-table import-paradox "
                    + ShellQuotedPath(Table1.TableName) + "\"",
                e.EngineCode());
        }
        throw;
    }
}

TField& LedgerTable::FieldOf(const LedgerColumn& column) const
{
    // The column's distance from the start of the table is its index in m_fields, which makeFields
    // filled in the same order: Concepto is the third row, so index 2. The argument must be a row
    // of LedgerColumns() itself; a copy would give a meaningless distance.
    return *m_fields.at(static_cast<std::size_t>(&column - LedgerColumns().data()));
}

std::vector<ColumnDefinition> LedgerDefinition()
{
    std::vector<ColumnDefinition> columns;
    for (const LedgerColumn* c : StoredLedgerColumns()) {
        columns.push_back({ c->name, c->kind, c->size, false });
    }
    return columns;
}

namespace {

const std::vector<const LedgerColumn*>& storedColumns()
{
    static const std::vector<const LedgerColumn*> stored = [] {
        std::vector<const LedgerColumn*> list;
        for (const LedgerColumn& c : LedgerColumns()) {
            if (c.stored) {
                list.push_back(&c);
            }
        }
        return list;
    }();
    return stored;
}

} // namespace

void FillLedgerRow(const LedgerEntry& e, bool withId, std::vector<FieldValue>& row)
{
    const auto& stored = storedColumns();
    // The caller reuses the vector, so each cell is reset; a column skipped below then holds
    // nothing from the previous entry.
    row.assign(stored.size(), FieldValue {});
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const LedgerColumn& c = *stored[i];
        FieldValue v = EntryValue(e, c);
        if (IsNullValue(v) || (c.kind == FieldKind::AutoInc && !withId)) {
            continue;
        }
        // std::get throws when the variant holds another type, so in the schema a Date column must
        // point to a double member and a String column to a text one.
        if (c.kind == FieldKind::Date) {
            v = DateOf(std::get<double>(v));
        } else if (c.kind == FieldKind::String) {
            v = Utf8Prefix(std::get<std::string>(v), static_cast<std::size_t>(c.size));
        }
        row[i] = std::move(v);
    }
}

LedgerEntry LedgerEntryOfRow(const std::vector<FieldValue>& row)
{
    const auto& stored = storedColumns();
    LedgerEntry e;
    // A short row leaves the remaining fields empty, and cells past the stored columns are
    // ignored. Saldo is never filled in here.
    for (std::size_t i = 0; i < stored.size() && i < row.size(); ++i) {
        SetEntryValue(e, *stored[i], row[i]);
    }
    return e;
}

void CreateLedgerFile(const std::string& path, const std::function<bool(LedgerEntry&)>& next,
    LedgerIds ids, ExistingTarget existing)
{
    auto columns = LedgerDefinition();
    if (ids == LedgerIds::KeptInOrder) {
        // Not the row's key: the rows keep the order given whatever the IDs.
        for (ColumnDefinition& c : columns) {
            if (c.kind == FieldKind::AutoInc) {
                c.kind = FieldKind::Integer;
            }
        }
    }
    LedgerEntry e;
    CreateTableFile(path, kLedgerTableName, columns, existing, [&](std::vector<FieldValue>& row) {
        // Starts from an empty entry each time, so a field that next leaves unset does not inherit
        // the previous row's value.
        e = LedgerEntry {};
        if (!next(e)) {
            return false;
        }
        FillLedgerRow(e, ids != LedgerIds::Numbered, row);
        return true;
    });
}

void CreateLedgerFile(
    const std::string& path, const std::vector<LedgerEntry>& entries, ExistingTarget existing)
{
    // Shared with the callback by reference, so it moves on by one entry per call. IDs in the
    // entries are not written, because Numbered makes FillLedgerRow leave them empty.
    std::size_t next = 0;
    CreateLedgerFile(
        path,
        [&](LedgerEntry& e) {
            if (next == entries.size()) {
                return false;
            }
            e = entries[next++];
            return true;
        },
        LedgerIds::Numbered, existing);
}

} // namespace vandrel
