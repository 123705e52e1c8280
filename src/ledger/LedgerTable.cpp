#include "ledger/LedgerTable.h"

#include "platform/db/EDatabaseError.h"

namespace vandrel {

namespace {

const char* const kBalanceOutOfRange
    = "El saldo del asiento (Haber menos Debe) queda fuera de rango";

std::optional<double> amountOf(const TField& f)
{
    return f.IsNull() ? std::nullopt : std::optional<double>(f.AsFloat());
}

} // namespace

std::optional<Currency> EntryBalance(std::optional<double> debe, std::optional<double> haber)
{
    const auto d = debe ? Currency::fromDouble(*debe) : std::optional<Currency>(Currency {});
    const auto h = haber ? Currency::fromDouble(*haber) : std::optional<Currency>(Currency {});
    if (!d || !h) {
        return std::nullopt;
    }
    return Currency::subtract(*h, *d);
}

LedgerTable::LedgerTable()
{
    Table1.Name = "Table1";
    Table1.TableName = kLedgerFileName;

    Table1ID.DisplayWidth = 15;
    Table1Fecha.DisplayWidth = 15;
    Table1Concepto.DisplayWidth = 59;
    Table1Debe.DisplayWidth = 15;
    Table1Haber.DisplayWidth = 15;
    Table1Saldo.DisplayWidth = 12;
    Table1Saldo.Calculated = true;
    // Sorted by the balance it shows: Haber minus Debe, an empty amount as 0.
    Table1Saldo.SortBy = { { &Table1Haber, 1 }, { &Table1Debe, -1 } };

    for (TField* f : std::initializer_list<TField*> {
             &Table1ID, &Table1Fecha, &Table1Concepto, &Table1Debe, &Table1Haber, &Table1Saldo }) {
        f->SetDataSet(&Table1);
    }

    // A typed amount that fits Currency may still leave a difference that
    // does not; refuse it where it is typed rather than show a wrong balance.
    auto checkBalance = [this](TField&) {
        if (!EntryBalance(amountOf(Table1Debe), amountOf(Table1Haber))) {
            throw EDatabaseError(kBalanceOutOfRange);
        }
    };
    Table1Debe.OnValidate = checkBalance;
    Table1Haber.OnValidate = checkBalance;

    Table1.OnCalcFields = [this](TTable& t) { Table1CalcFields(t); };
    Table1.OnNewRecord = [this](TTable& t) { Table1NewRecord(t); };
}

void LedgerTable::Table1CalcFields(TTable&)
{
    if (const auto saldo = EntryBalance(amountOf(Table1Debe), amountOf(Table1Haber))) {
        Table1Saldo.SetAsCurrency(*saldo);
    } else {
        Table1Saldo.Clear();
    }
}

void LedgerTable::Table1NewRecord(TTable& dataSet)
{
    Table1Fecha.SetAsDateTime(dataSet.Today());
}

std::vector<ColumnDefinition> LedgerDefinition()
{
    return {
        { "ID", FieldKind::AutoInc, 0, false },
        { "Fecha", FieldKind::Date, 0, false },
        { "Concepto", FieldKind::String, 80, false },
        { "Debe", FieldKind::Currency, 0, false },
        { "Haber", FieldKind::Currency, 0, false },
    };
}

void CreateLedgerFile(const std::string& path, const std::function<bool(LedgerEntry&)>& next,
    LedgerIds ids, ExistingTarget existing)
{
    auto columns = LedgerDefinition();
    if (ids == LedgerIds::KeptInOrder) {
        // Not the row's key: the rows keep the order given whatever the IDs.
        columns[0].kind = FieldKind::Integer;
    }
    LedgerEntry e;
    CreateTableFile(path, kLedgerTableName, columns, existing, [&](std::vector<FieldValue>& row) {
        e = LedgerEntry {};
        if (!next(e)) {
            return false;
        }
        auto put = [&](std::size_t i, const auto& v) {
            if (v) {
                row[i] = *v;
            }
        };
        if (ids != LedgerIds::Numbered) {
            put(0, e.ID);
        }
        if (e.Fecha) {
            row[1] = DateOf(*e.Fecha);
        }
        if (e.Concepto) {
            row[2] = Utf8Prefix(*e.Concepto, 80);
        }
        put(3, e.Debe);
        put(4, e.Haber);
        return true;
    });
}

void CreateLedgerFile(const std::string& path, const std::vector<LedgerEntry>& entries)
{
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
        LedgerIds::Numbered);
}

} // namespace vandrel
