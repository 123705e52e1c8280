/*
 * Opens a ledger as a bare table store and reads its rows with each value in two forms, as the
 * field shows it and as the file stores it. OpenLedgerStore lets LedgerTable check the file first
 * and then binds the store's columns from that table's fields; ScanLedgerRows compares the two
 * forms of each value and marks those that differ. Rows hold the ledger's own columns first, and
 * LedgerColumnIndex, EntryName and the comparison all count on that order.
 */
#include "LedgerRows.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "ledger/LedgerCsv.h"
#include "ledger/LedgerSchema.h"
#include "ledger/LedgerTable.h"

namespace vandrel {

namespace {

// A stored text in a message is cut here: enough to know it again.
constexpr std::size_t kShownTextBytes = 40;

} // namespace

std::vector<std::string> OtherLedgerColumns(const TableStore& store)
{
    std::vector<std::string> other;
    for (const ColumnInfo& c : store.Columns()) {
        const LedgerColumn* own = FindLedgerColumn(c.name);
        // A column that bears the name of a ledger column which is not stored is counted among the
        // others too.
        if (!own || !own->stored) {
            other.push_back(c.name);
        }
    }
    return other;
}

std::unique_ptr<TableStore> OpenLedgerStore(
    const std::string& file, bool readOnly, bool otherColumns)
{
    LedgerTable ledger;
    ledger.Table1.TableName = file;
    ledger.Table1.TableInFile = kLedgerTableName;
    // This table serves only for the check and the list of fields, so it is read-only even when
    // the store is opened for writing.
    ledger.Table1.ReadOnly = true;
    ledger.Open();
    auto store = std::make_unique<TableStore>(file, readOnly, kLedgerTableName);
    std::vector<BoundColumn> bound;
    for (const TField* f : ledger.Table1.Fields()) {
        if (!f->Calculated) {
            // The name is taken from the store, in the file's own spelling, which may differ from
            // the field's in case.
            bound.push_back({ store->FindColumn(f->FieldName())->name, f->DataType(), f->Size(),
                f->DataType() == FieldKind::AutoInc });
        }
    }
    if (otherColumns) {
        for (const std::string& name : OtherLedgerColumns(*store)) {
            // These columns have no field to describe them, hence no kind, no size and no
            // automatic number.
            bound.push_back({ name, FieldKind::Unknown, 0, false });
        }
    }
    store->Bind(std::move(bound));
    return store;
}

const std::vector<std::string>& LedgerColumnNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const LedgerColumn& c : LedgerColumns()) {
            if (c.stored) {
                n.push_back(c.name);
            }
        }
        return n;
    }();
    return names;
}

std::size_t LedgerColumnIndex(std::string_view name)
{
    const auto& stored = StoredLedgerColumns();
    // An unknown name gives a null pointer and a calculated column one that is not in the list, so
    // both end in the exception.
    const auto at = std::find(stored.begin(), stored.end(), FindLedgerColumn(name));
    if (at == stored.end()) {
        throw std::logic_error("ledger: no stored column " + std::string(name));
    }
    return static_cast<std::size_t>(at - stored.begin());
}

void ScanLedgerRows(TableStore& store, const std::function<void(const StoredLedgerRow&)>& row)
{
    // One row object is refilled for each row, so a callback that wants to keep something must
    // copy it.
    StoredLedgerRow r;
    // The bounds take in the whole range of row ids, zero and negative ones included.
    store.FetchRange(std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        [&](std::int64_t rowId, std::vector<FieldValue>&& values, StoredRow&& stored) {
            r.rowId = rowId;
            r.values = std::move(values);
            r.stored = std::move(stored);
            r.unshown.assign(r.stored.size(), false);
            // Columns bound after the ledger's own are never marked as unshown.
            const std::size_t own = std::min(r.values.size(), LedgerColumnNames().size());
            for (std::size_t i = 0; i < r.stored.size() && i < own; ++i) {
                const StoredValue& s = r.stored[i];
                if (IsNullValue(r.values[i])) {
                    // The field shows nothing although the file holds something, such as a text it
                    // cannot read as its kind.
                    r.unshown[i] = s.type != StoredValue::Type::Null;
                } else if (const auto* text = std::get_if<std::string>(&r.values[i])) {
                    // Marks a text that was cut, 'abcdef' shown as 'abc', and one stored as
                    // another type, the number 12 shown as '12'.
                    r.unshown[i] = s.type != StoredValue::Type::Text || *text != s.bytes;
                }
            }
            row(r);
        });
}

std::string EntryName(const StoredLedgerRow& row)
{
    static const std::size_t idAt = LedgerColumnIndex("ID");
    if (const auto* id = std::get_if<std::int64_t>(&row.values[idAt])) {
        return "Entry ID " + std::to_string(*id);
    }
    // Reached when the ID is empty or is not held as an integer; the row id still finds the entry.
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
        // A text of 45 bytes shows its first 40 and three dots; one of exactly 40 is shown whole.
        return "'"
            + (v.bytes.size() > kShownTextBytes ? v.bytes.substr(0, kShownTextBytes) + "..."
                                                : v.bytes)
            + "'";
    case StoredValue::Type::Blob:
        return "binary data of " + std::to_string(v.bytes.size()) + " bytes";
    case StoredValue::Type::Null:
        break;
    }
    return "nothing";
}

} // namespace vandrel
