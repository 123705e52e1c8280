#pragma once

// A ledger file's rows read straight through, each value as the program's
// fields read it and exactly as the file stores it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldValue.h"
#include "platform/db/StoredValue.h"
#include "platform/db/TableStore.h"

namespace vandrel {

/// The ledger's store with its stored fields bound, after the program's own
/// opening has checked the columns; for writing too unless `readOnly`.
/// Throws EDatabaseError as that opening does.
std::unique_ptr<TableStore> OpenLedgerStore(
    const std::string& file, bool readOnly = true, bool otherColumns = false);

/// The columns of the ledger's table that are not the ledger's own, as the
/// file names them, in its order. With `otherColumns`, OpenLedgerStore binds
/// them after the ledger's own, so that rows hold them exactly as stored.
std::vector<std::string> OtherLedgerColumns(const TableStore& store);

/// The names of the ledger's stored fields, in the order rows hold them.
const std::vector<std::string>& LedgerColumnNames();
/// Where rows hold the stored column of that name (letters in either case).
std::size_t LedgerColumnIndex(std::string_view name);

struct StoredLedgerRow {
    std::int64_t rowId = 0;
    StoredRow stored;
    std::vector<FieldValue> values; ///< as the fields read them
    /// Per column: the file holds a value that the field shows otherwise
    /// (as empty, or cut short).
    std::vector<bool> unshown;
};

/// Every row in natural order.
void ScanLedgerRows(TableStore& store, const std::function<void(const StoredLedgerRow&)>& row);

/// "Entry ID 5", or "Entry at row 7 (no ID)" for an entry without a number.
std::string EntryName(const StoredLedgerRow& row);

/// A stored value for a message: "'text…'" (cut at 40 bytes), a number,
/// "binary data of N bytes".
std::string StoredValueText(const StoredValue& value);

} // namespace vandrel
