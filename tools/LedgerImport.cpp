/*
 * Streams entries from a source into a new ledger file while summing up what went by. ImportLedger
 * gives CreateLedgerFile a callback that pulls one entry at a time, adds it to a LedgerSummary and
 * reports progress; the summary also decides whether the IDs can serve as keys or the whole make
 * has to start again. The interrupt flag is shared by the process and looked at before each entry.
 * ProgressBar stands apart and draws the counts it is given.
 */
#include "LedgerImport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include "ToolErrors.h"
#include "platform/locale/Errors.h"

namespace vandrel {

namespace {

// Below this (entries, or bytes of CSV) a progress bar would only flicker.
constexpr std::uint64_t kProgressFrom = 20000;
constexpr int kBarWidth = 40;

} // namespace

void AmountTotal::Add(double amount)
{
    // Summed even while the exact total holds, so that the double already contains the earlier
    // amounts when the exact sum has to be given up.
    approximate += amount;
    if (!isExact) {
        return;
    }
    const auto c = Currency::fromDouble(amount);
    const auto sum = c ? Currency::add(exact, *c) : std::nullopt;
    if (sum) {
        exact = *sum;
    } else {
        // One amount that Currency cannot take, or a sum that overflows it, ends exactness for
        // good; exact then lacks that amount and is not read again.
        isExact = false;
    }
}

std::string AmountTotal::Text() const
{
    if (!isExact) {
        return MessageStoredAmount(approximate);
    }
    return MessageAmount(exact.value);
}

void LedgerSummary::Add(const LedgerEntry& e)
{
    ++entries;
    if (e.Fecha) {
        if (!firstDate || *e.Fecha < *firstDate) {
            firstDate = e.Fecha;
        }
        if (!lastDate || *e.Fecha > *lastDate) {
            lastDate = e.Fecha;
        }
    }
    if (e.Debe) {
        debe.Add(*e.Debe);
    }
    if (e.Haber) {
        haber.Add(*e.Haber);
    }
    // Equal IDs count as not rising, and so does a missing one: 3, 5, 5 fails at the third entry.
    // Once false it stays false.
    if (!e.ID || (lastId && *e.ID <= *lastId)) {
        idsRise = false;
    }
    if (e.ID) {
        lastId = e.ID;
    }
}

std::string LedgerSummary::Text() const
{
    std::string text = std::to_string(entries) + (entries == 1 ? " entry" : " entries");
    // Add sets both dates at the first dated entry, so lastDate has a value whenever firstDate has
    // one.
    if (firstDate) {
        text += ", " + ToIsoDate(*firstDate) + " to " + ToIsoDate(*lastDate);
    }
    text += "; Debe total " + debe.Text() + ", Haber total " + haber.Text();
    return text;
}

std::atomic<bool>& InterruptRequested()
{
    static std::atomic<bool> flag { false };
    return flag;
}

namespace {

// Thrown inside the make when an ID does not rise: the make is dropped and
// done again with the IDs in a plain column.
struct IdsDoNotRise { };

} // namespace

LedgerSummary ImportLedger(const std::string& target, EntrySource& source,
    const std::function<void(std::uint64_t)>& progress,
    const std::function<void(const LedgerSummary&)>& atEnd, ExistingTarget existing)
{
    // IDs 1, 2, 5 finish in the first pass. With 1, 5, 3 the third entry throws out of that make,
    // the empty handler below swallows it, and the second pass reads everything again with
    // KeptInOrder.
    for (const LedgerIds ids : { LedgerIds::Kept, LedgerIds::KeptInOrder }) {
        // Made anew for each pass; otherwise the entries read before a restart would be counted
        // twice.
        LedgerSummary summary;
        source.Rewind();
        try {
            CreateLedgerFile(
                target,
                [&](LedgerEntry& e) {
                    if (InterruptRequested()) {
                        throw Exception("Interrupted; nothing was written.");
                    }
                    if (!source.Next(e)) {
                        if (atEnd) {
                            atEnd(summary);
                        }
                        return false;
                    }
                    summary.Add(e);
                    if (ids == LedgerIds::Kept && !summary.idsRise) {
                        throw IdsDoNotRise {};
                    }
                    if (progress) {
                        // After a restart this count begins at 1 again.
                        progress(summary.entries);
                    }
                    return true;
                },
                ids, existing);
            return summary;
        } catch (const IdsDoNotRise&) {
        }
    }
    throw Exception("The ledger could not be made."); // not reached: the second make keeps any IDs
}

ProgressBar::ProgressBar(std::uint64_t expected)
    : m_total(expected)
    , m_shown(expected >= kProgressFrom && ::isatty(STDERR_FILENO))
{
}

ProgressBar::~ProgressBar()
{
    Finish();
}

void ProgressBar::Update(std::uint64_t done)
{
    if (!m_shown) {
        return;
    }
    // The expected amount is only an estimate, so more work than that stays at 100. With 20000
    // expected, 5000 done gives 25 percent and 10 of the 40 cells.
    const int percent = static_cast<int>(std::min<std::uint64_t>(done, m_total) * 100 / m_total);
    if (percent == m_percent) {
        return;
    }
    m_percent = percent;
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%",
        std::string(static_cast<std::size_t>(filled), '#').c_str(),
        std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::Finish()
{
    if (m_shown && m_percent >= 0) {
        // The drawn line is 47 characters wide (two brackets, 40 cells, a blank, three digits and
        // the percent sign), so 48 blanks cover it.
        std::fprintf(stderr, "\r%*s\r", kBarWidth + 8, "");
        std::fflush(stderr);
    }
    // Makes a later Update, and the Finish that the destructor calls, do nothing.
    m_shown = false;
}

} // namespace vandrel
