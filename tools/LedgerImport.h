#pragma once

// Bringing entries into a new ledger file: a first pass checks and sums
// them, a second writes them, so nothing is held in memory and nothing is
// written unless every entry could be read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ledger/LedgerEntry.h"
#include "ledger/LedgerTable.h"

namespace vandrel {

/// Entries that can be read more than once, from the first.
class EntrySource {
public:
    virtual ~EntrySource() = default;
    /// Starts again from the first entry.
    virtual void Rewind() = 0;
    /// The next entry; false at the end. Throws Exception when an entry
    /// cannot be read.
    virtual bool Next(LedgerEntry& entry) = 0;
};

/// A sum of amounts: exact in Currency while it fits, else in doubles.
struct AmountTotal {
    Currency exact;
    bool isExact = true;
    double approximate = 0;
    void Add(double amount);
    std::string Text() const;
};

/// What an import brings: counts, the range of dates, the totals, and
/// whether the IDs can stay the entries' keys.
struct LedgerSummary {
    std::uint64_t entries = 0;
    std::optional<TDateTime> firstDate;
    std::optional<TDateTime> lastDate;
    AmountTotal debe;
    AmountTotal haber;
    /// Every entry has an ID and each is above the one before.
    bool idsRise = true;
    std::optional<std::int64_t> lastId;

    void Add(const LedgerEntry& entry);
    /// How the new ledger keeps the IDs: as keys when they rise, else as
    /// they come in a plain column, the entries in the source's order.
    LedgerIds Ids() const { return idsRise ? LedgerIds::Kept : LedgerIds::KeptInOrder; }
    /// "5 entries, 0001-01-01 to 2024-02-29; Debe total 1000001500.24, Haber total 12346000.01"
    std::string Text() const;
};

/// Set by the tool's interrupt handler; an import in progress stops and
/// leaves no file.
std::atomic<bool>& InterruptRequested();

/// Reads every entry of `source` from the first, as `accept` decides
/// (entries it refuses are skipped), and sums them.
LedgerSummary SummariseEntries(EntrySource& source,
    const std::function<bool(const LedgerEntry&)>& accept = {});

/// Writes a new ledger file `target` (refusing an existing one) from
/// `source` read again from the first, keeping the entries `accept` takes;
/// `summary` is what SummariseEntries gave. `progress` is told of every
/// entry written. Throws Exception; on any failure or interrupt no file is left.
void WriteLedger(const std::string& target, EntrySource& source, const LedgerSummary& summary,
    const std::function<bool(const LedgerEntry&)>& accept = {},
    const std::function<void(std::uint64_t written)>& progress = {});

/// A progress bar on standard error, shown only when it is a terminal and
/// the work is large enough to wait for.
class ProgressBar {
public:
    explicit ProgressBar(std::uint64_t total);
    ~ProgressBar();
    void Update(std::uint64_t done);
    /// Clears the bar's line.
    void Finish();

private:
    std::uint64_t m_total;
    bool m_shown;
    int m_percent = -1;
};

} // namespace vandrel
