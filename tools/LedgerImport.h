#pragma once

// Bringing entries into a new ledger file, streamed from the source: nothing
// is held in memory, and the file appears only when every entry was read
// and written.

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
    /// "5 entries, 0001-01-01 to 2024-02-29; Debe total 1000001500.24, Haber total 12346000.01"
    std::string Text() const;
};

/// Set by the tool's interrupt handler; an import in progress stops and
/// leaves no file.
std::atomic<bool>& InterruptRequested();

/// Writes a new ledger file `target` (refusing an existing one unless
/// `existing` says to replace it) from the
/// entries of `source`, and returns what it brought. The source is read
/// once when its IDs rise (they become the keys) and read again from the
/// first, into a ledger that keeps them in a plain column, when one does not.
/// `progress` is told of every entry written; `atEnd` runs when the source
/// is done, before the file is kept, and may throw to keep none. Throws
/// Exception; on any failure or interrupt no file is left.
LedgerSummary ImportLedger(const std::string& target, EntrySource& source,
    const std::function<void(std::uint64_t written)>& progress = {},
    const std::function<void(const LedgerSummary&)>& atEnd = {},
    ExistingTarget existing = ExistingTarget::Keep);

/// A progress bar on standard error, shown only when it is a terminal and
/// the work is large enough to wait for.
class ProgressBar {
public:
    /// `expected`: about how much work there is (what Update counts).
    explicit ProgressBar(std::uint64_t expected);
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
