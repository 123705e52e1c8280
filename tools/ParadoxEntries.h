#pragma once

#include <optional>
#include <string>
#include <vector>

#include "LedgerImport.h"
#include "platform/db/ParadoxTable.h"

namespace vandrel {

/// The ledger entries of a Paradox table: the ledger's stored columns
/// (found by name, letters in either case) checked against the Paradox
/// kinds each takes (LedgerColumns), its text turned from its code page into UTF-8.
class ParadoxEntries : public EntrySource {
public:
    /// The text is read in the table's own code page; `codePage` serves a
    /// table that names none, and `forcedCodePage` (when not 0) is used
    /// whatever the table names. Throws Exception when the table cannot be
    /// read, lacks a column or has one of a kind the ledger cannot hold, or
    /// names no code page and none is given.
    ParadoxEntries(ParadoxTable table, int codePage, int forcedCodePage = 0);

    const ParadoxTable& Table() const { return m_table; }
    int CodePage() const { return m_text.Number(); }
    /// Columns of the table that are not the ledger's, in the table's order.
    const std::vector<std::string>& IgnoredColumns() const { return m_ignored; }

    void Rewind() override;
    /// Throws Exception naming the entry and column of a value the ledger
    /// cannot hold (an impossible date, a text longer than its column keeps).
    bool Next(LedgerEntry& entry) override;

private:
    ParadoxTable m_table;
    CodePageText m_text;
    /// The table's field of each of StoredLedgerColumns(), in that order;
    /// null for a column Paradox tables do not have.
    std::vector<const ParadoxField*> m_fields;
    std::vector<std::string> m_ignored;
    std::optional<ParadoxTable::Cursor> m_cursor;
};

} // namespace vandrel
