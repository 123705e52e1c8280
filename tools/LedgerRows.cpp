#include "LedgerRows.h"

#include <limits>

#include "ledger/LedgerCsv.h"
#include "ledger/LedgerTable.h"

namespace vandrel {

std::unique_ptr<TableStore> OpenLedgerStore(const std::string& file, bool readOnly)
{
    LedgerTable ledger;
    ledger.Table1.TableName = file;
    ledger.Table1.TableInFile = kLedgerTableName;
    ledger.Table1.ReadOnly = true;
    ledger.Table1.Open();
    auto store = std::make_unique<TableStore>(file, readOnly, kLedgerTableName);
    std::vector<BoundColumn> bound;
    for (const TField* f : ledger.Table1.Fields()) {
        if (!f->Calculated) {
            bound.push_back({ store->FindColumn(f->FieldName())->name, f->DataType(), f->Size(),
                f->DataType() == FieldKind::AutoInc });
        }
    }
    store->Bind(std::move(bound));
    return store;
}

const std::vector<std::string>& LedgerColumnNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const ColumnDefinition& c : LedgerDefinition()) {
            n.push_back(c.name);
        }
        return n;
    }();
    return names;
}

void ScanLedgerRows(TableStore& store, const std::function<void(const StoredLedgerRow&)>& row)
{
    StoredLedgerRow r;
    store.FetchRange(std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        [&](std::int64_t rowId, std::vector<FieldValue>&& values, StoredRow&& stored) {
            r.rowId = rowId;
            r.values = std::move(values);
            r.stored = std::move(stored);
            r.unshown.assign(r.stored.size(), false);
            for (std::size_t i = 0; i < r.stored.size() && i < r.values.size(); ++i) {
                const StoredValue& s = r.stored[i];
                if (IsNullValue(r.values[i])) {
                    r.unshown[i] = s.type != StoredValue::Type::Null;
                } else if (const auto* text = std::get_if<std::string>(&r.values[i])) {
                    r.unshown[i] = s.type != StoredValue::Type::Text || *text != s.bytes;
                }
            }
            row(r);
        });
}

std::string EntryName(const StoredLedgerRow& row)
{
    if (const auto* id = std::get_if<std::int64_t>(&row.values[0])) {
        return "Entry ID " + std::to_string(*id);
    }
    return "Entry at row " + std::to_string(row.rowId) + " (no ID)";
}

std::string StoredValueText(const StoredValue& v)
{
    switch (v.type) {
    case StoredValue::Type::Integer:
        return std::to_string(v.integer);
    case StoredValue::Type::Float:
        return CsvAmountText(v.real);
    case StoredValue::Type::Text:
        return "'" + (v.bytes.size() > 40 ? v.bytes.substr(0, 40) + "..." : v.bytes) + "'";
    case StoredValue::Type::Blob:
        return "binary data of " + std::to_string(v.bytes.size()) + " bytes";
    case StoredValue::Type::Null:
        break;
    }
    return "nothing";
}

} // namespace vandrel
