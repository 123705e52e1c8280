// vandrel-table summary: the totals of a ledger, overall and by month or
// year, exact to the ten-thousandth: each amount becomes Currency as the
// window's balance does, and the sums are kept in 128-bit integers, so no
// sum ever goes through floating point.

#include <algorithm>
#include <charconv>
#include <map>
#include <ostream>
#include <vector>

#include "Commands.h"
#include "LedgerRows.h"
#include "ScopedLocale.h"
#include "TargetFile.h"
#include "ToolErrors.h"
#include "ledger/LedgerSchema.h"
#include "ledger/LedgerTable.h"
#include "platform/db/TField.h"
#include "platform/db/TableFile.h"
#include "platform/locale/Currency.h"
#include "platform/locale/DateTime.h"
#include "platform/locale/FormatSettings.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

// A stored 64-bit integer scaled by 10000 can reach about 9.2e22, past 64 bits but far inside 128.
// __extension__ lets a pedantic build accept the non-standard type.
__extension__ typedef __int128 Wide;

// Ten-thousandths of every amount of a group.
struct Totals {
    // Counts an entry even when its amounts are null or no number.
    std::uint64_t entries = 0;
    Wide debe = 0;
    Wide haber = 0;
};

// The group of an entry without a readable date.
constexpr int kNoDate = -1;

// Hands the text back unchanged, because the scan compares days as text. Empty passes and means
// that this end of the range is open.
std::string isoDayOption(const std::string& text, const char* option)
{
    if (!text.empty() && !FromIsoDate(text)) {
        throw UsageError(
            std::string(option) + " " + text + " is not a date in the form YYYY-MM-DD");
    }
    return text;
}

// An amount in ten-thousandths; false for a value that is no amount.
bool tenThousandths(const StoredValue& v, Wide& into)
{
    // On false `into` is left as it was, so the caller sets its own value. Null is a good amount
    // of 0, while text is refused even if it spells a number.
    switch (v.type) {
    case StoredValue::Type::Null:
        into = 0;
        return true;
    case StoredValue::Type::Integer:
        // Widened before the multiplication; in 64 bits the product could overflow.
        into = static_cast<Wide>(v.integer) * 10000;
        return true;
    case StoredValue::Type::Float:
        // An empty result means the double has no Currency value; the caller then counts it as no
        // amount.
        if (const auto c = Currency::fromDouble(v.real)) {
            into = c->value;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Exact decimal text of ten-thousandths: in the CSV form every decimal kept
// (trailing zeros dropped) and "."; in the regional form the message rule,
// rounded to the currency decimals as money totals are shown.
std::string amountText(Wide value, const FormatSettings* regional)
{
    if (regional) {
        return FormatAmountText(value, *regional, AmountDecimals::Currency);
    }
    FormatSettings plain;
    plain.ThousandSeparator.clear();
    plain.DecimalSeparator = ".";
    plain.CurrencyDecimals = 0;
    return FormatAmountText(value, plain, AmountDecimals::Kept);
}

std::string periodText(int key, bool byMonth)
{
    // The other keys are year * 100 + month, with month 0 when grouping by year: 202403 reads
    // "2024-03" and 202400 reads "2024".
    if (key == kNoDate) {
        return "no date";
    }
    std::string year = std::to_string(key / 100);
    year.insert(0, 4 - std::min<std::size_t>(4, year.size()), '0');
    if (!byMonth) {
        return year;
    }
    const int month = key % 100;
    return year + (month < 10 ? "-0" : "-") + std::to_string(month);
}

} // namespace

int Summary(const SummaryOptions& o, std::ostream& out, std::ostream& err)
{
    const std::string file = o.ledger.empty() ? std::string(kLedgerFileName) : o.ledger;
    try {
        const std::string from = isoDayOption(o.from, "--from");
        const std::string to = isoDayOption(o.to, "--to");
        if (!from.empty() && !to.empty() && from > to) {
            throw UsageError("--from " + from + " is after --to " + to);
        }
        if (!o.by.empty() && o.by != "month" && o.by != "year") {
            throw UsageError("--by takes month or year, not " + o.by);
        }
        const bool grouped = !o.by.empty();
        const bool byMonth = o.by == "month";
        const bool ranged = !from.empty() || !to.empty();
        RequireInputFile(file);
        // The program's own opening checks the columns first.
        OpenLedgerStore(file);

        std::map<int, Totals> groups;
        Totals all;
        std::uint64_t noAmount = 0;
        std::uint64_t undated = 0;
        int lastKey = 0;
        Totals* last = nullptr;
        // The columns the totals read, by name; rows hold them in this order.
        const std::vector<std::string> columns = { "Fecha", "Debe", "Haber" };
        ScanStoredColumns(file, kLedgerTableName, columns, [&](const StoredRow& row) {
            const StoredValue& fecha = row[0];
            int key = kNoDate;
            if (fecha.type == StoredValue::Type::Text && FromIsoDate(fecha.bytes)) {
                const std::string_view iso = fecha.bytes;
                if ((!from.empty() && iso < from) || (!to.empty() && iso > to)) {
                    return;
                }
                int year = 0;
                int month = 0;
                std::from_chars(iso.data(), iso.data() + 4, year);
                std::from_chars(iso.data() + 5, iso.data() + 7, month);
                key = year * 100 + (byMonth ? month : 0);
            } else if (ranged) {
                ++undated;
                return;
            } else {
                ++undated;
            }
            Wide debe = 0;
            Wide haber = 0;
            // An amount that is no number counts as 0; the other still counts.
            if (!tenThousandths(row[1], debe)) {
                debe = 0;
                ++noAmount;
            }
            if (!tenThousandths(row[2], haber)) {
                haber = 0;
                ++noAmount;
            }
            ++all.entries;
            all.debe += debe;
            all.haber += haber;
            if (grouped) {
                if (!last || lastKey != key) {
                    last = &groups[key];
                    lastKey = key;
                }
                ++last->entries;
                last->debe += debe;
                last->haber += haber;
            }
        });

        std::vector<std::pair<std::string, const Totals*>> lines;
        for (const auto& [key, totals] : groups) {
            if (key != kNoDate) {
                lines.emplace_back(periodText(key, byMonth), &totals);
            }
        }
        if (const auto undatedGroup = groups.find(kNoDate); undatedGroup != groups.end()) {
            lines.emplace_back(periodText(kNoDate, byMonth), &undatedGroup->second);
        }
        lines.emplace_back("Total", &all);

        if (o.csv) {
            out << "Period,Entries,Debe,Haber,Haber - Debe\n";
            for (const auto& [period, t] : lines) {
                out << period << ',' << t->entries << ',' << amountText(t->debe, nullptr) << ','
                    << amountText(t->haber, nullptr) << ','
                    << amountText(t->haber - t->debe, nullptr) << '\n';
            }
        } else {
            const FormatSettings regional = EnvironmentFormatSettings();
            std::vector<std::vector<std::string>> cells {
                { "Period", "Entries", "Debe", "Haber", "Haber - Debe" },
            };
            for (const auto& [period, t] : lines) {
                cells.push_back({ period, std::to_string(t->entries),
                    amountText(t->debe, &regional), amountText(t->haber, &regional),
                    amountText(t->haber - t->debe, &regional) });
            }
            std::vector<std::size_t> widths(5, 0);
            for (const auto& row : cells) {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    widths[i] = std::max(widths[i], Utf8Length(row[i]));
                }
            }
            for (const auto& row : cells) {
                std::string line;
                for (std::size_t i = 0; i < row.size(); ++i) {
                    const std::string pad(widths[i] - Utf8Length(row[i]), ' ');
                    // The period reads from the left, the figures line up on the right.
                    line += i == 0 ? row[i] + pad : "  " + pad + row[i];
                }
                out << line << '\n';
            }
        }
        if (undated > 0) {
            PrintError(err, "summary",
                "note: " + std::to_string(undated) + (undated == 1 ? " entry has" : " entries have")
                    + " no date Vandrel can read; "
                    + (ranged ? "left out of the range" : "counted under \"no date\""));
        }
        if (noAmount > 0) {
            PrintError(err, "summary",
                "note: " + std::to_string(noAmount)
                    + (noAmount == 1 ? " amount is" : " amounts are")
                    + " no number Vandrel can add; each counts as 0 "
                      "(vandrel-table check lists it)");
        }
        return kExitSuccess;
    } catch (const std::exception& e) {
        return Failed(err, "summary", e, file);
    }
}

} // namespace vandrel
