#include "LedgerImport.h"

#include <cmath>
#include <cstdio>

#include <unistd.h>

#include "LedgerCsv.h"
#include "platform/locale/Errors.h"

namespace vandrel {

namespace {

// Below this a progress bar would only flicker.
constexpr std::uint64_t kProgressFrom = 20000;
constexpr int kBarWidth = 40;

} // namespace

void AmountTotal::Add(double amount)
{
    approximate += amount;
    if (!isExact) {
        return;
    }
    const auto c = Currency::fromDouble(amount);
    const auto sum = c ? Currency::add(exact, *c) : std::nullopt;
    if (sum) {
        exact = *sum;
    } else {
        isExact = false;
    }
}

std::string AmountTotal::Text() const
{
    if (!isExact) {
        return CsvAmountText(approximate);
    }
    // Ten-thousandths written out exactly, trailing zeros of the fraction dropped.
    const bool negative = exact.value < 0;
    const auto magnitude = negative ? 0 - static_cast<std::uint64_t>(exact.value)
                                    : static_cast<std::uint64_t>(exact.value);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    fraction.insert(0, 4 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return fraction.empty() ? text : text + "." + fraction;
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

LedgerSummary SummariseEntries(
    EntrySource& source, const std::function<bool(const LedgerEntry&)>& accept)
{
    LedgerSummary summary;
    source.Rewind();
    LedgerEntry e;
    while (source.Next(e)) {
        if (InterruptRequested()) {
            throw Exception("Interrupted; nothing was written.");
        }
        if (!accept || accept(e)) {
            summary.Add(e);
        }
    }
    return summary;
}

void WriteLedger(const std::string& target, EntrySource& source, const LedgerSummary& summary,
    const std::function<bool(const LedgerEntry&)>& accept,
    const std::function<void(std::uint64_t)>& progress)
{
    source.Rewind();
    std::uint64_t written = 0;
    CreateLedgerFile(
        target,
        [&](LedgerEntry& e) {
            while (source.Next(e)) {
                if (InterruptRequested()) {
                    throw Exception("Interrupted; nothing was written.");
                }
                if (accept && !accept(e)) {
                    continue;
                }
                if (progress) {
                    progress(++written);
                }
                return true;
            }
            return false;
        },
        summary.Ids());
}

ProgressBar::ProgressBar(std::uint64_t total)
    : m_total(total)
    , m_shown(total >= kProgressFrom && ::isatty(STDERR_FILENO))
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
    const int percent = static_cast<int>(done * 100 / m_total);
    if (percent == m_percent) {
        return;
    }
    m_percent = percent;
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
        std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::Finish()
{
    if (m_shown && m_percent >= 0) {
        std::fprintf(stderr, "\r%*s\r", kBarWidth + 8, "");
        std::fflush(stderr);
    }
    m_shown = false;
}

} // namespace vandrel
