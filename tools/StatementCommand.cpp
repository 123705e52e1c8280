#include "StatementCommand.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <ostream>

#include "LedgerImport.h"
#include "LedgerRows.h"
#include "ToolErrors.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/TField.h"
#include "platform/db/TableStore.h"
#include "platform/shell/TerminalText.h"
#include "platform/statement/StatementFormat.h"
#include "platform/statement/StatementText.h"

namespace vandrel {

namespace {

const char* const kEllipsis = "…";
// The shell's code for a command its Ctrl+C ended.
constexpr int kExitInterrupted = 128 + SIGINT;
const char* const kSubcommand = "import-statement";

// The characters the ledger's Concepto keeps, as its definition says.
std::size_t conceptoLength()
{
    // Worked out at the first call and kept; if the search throws, the next call tries again.
    static const std::size_t length = [] {
        for (const auto& c : LedgerDefinition()) {
            if (c.name == "Concepto") {
                return static_cast<std::size_t>(c.size);
            }
        }
        throw Exception("The ledger's definition has no Concepto.");
    }();
    return length;
}

// An entry's Fecha, Debe, Haber and Concepto reduced to 128 bits: two
// entries with the same are taken for the same movement. Amounts compare as
// money, an empty one as 0. The day leads, so that fingerprints sort by
// day and a statement's movements, which come day by day, are looked up
// near each other.
struct Fingerprint {
    // The upper 24 bits hold the day and the lower 40 come from the first hash; `b` is the whole
    // second hash.
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
    friend auto operator<=>(const Fingerprint&, const Fingerprint&) = default;
};

struct FingerprintHash {
    // `b` is mixed through already and needs no further hashing; `a` would put the day into the
    // buckets.
    std::size_t operator()(const Fingerprint& f) const { return f.b; }
};

// Of a movement that may be present already: how many of it the ledger
// holds (those it had and those added since), and how many the statement
// being imported has had so far.
struct Tally {
    std::uint32_t present = 0;
    std::uint32_t seen = 0;
};

// `sorted` must be in ascending order, as the first pass leaves a run's keys.
bool holds(const std::vector<Fingerprint>& sorted, const Fingerprint& f)
{
    return std::binary_search(sorted.begin(), sorted.end(), f);
}

// splitmix64's finaliser.
std::uint64_t mixed(std::uint64_t z)
{
    // Each step can be undone, as the multipliers are odd, so two different inputs do not meet in
    // one result.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The text goes in eight bytes at a time: 19 bytes make two words and a tail of three bytes padded
// with zeros. The length is part of the start value because the padding alone would not tell a
// text from the same one with a zero byte after it. Words are read in the machine's byte order, so
// a result is good within one run and not for storing.
std::uint64_t hashOf(const std::int64_t (&fields)[3], std::string_view text, std::uint64_t seed)
{
    std::uint64_t h = seed ^ text.size();
    for (const std::int64_t f : fields) {
        h = mixed(h ^ static_cast<std::uint64_t>(f)) * 0x9FB21C651E98DF25ull;
    }
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        h = mixed(h ^ word) * 0x9FB21C651E98DF25ull;
    }
    std::uint64_t tail = 0;
    // An empty view may have a null data pointer, which memcpy must not be given even for no
    // bytes.
    if (i < text.size()) {
        std::memcpy(&tail, text.data() + i, text.size() - i);
    }
    return mixed(h ^ tail ^ seed);
}

Fingerprint fingerprintOf(const LedgerEntry& e)
{
    // An empty amount gives 0, one that Currency cannot take gives INT64_MIN, which keeps it apart
    // from the empty one.
    auto money = [](const std::optional<double>& v) {
        const auto c = v ? Currency::fromDouble(*v) : std::optional<Currency>(Currency {});
        return c ? c->value : INT64_MIN;
    };
    const std::int64_t fields[3] = {
        e.Fecha ? static_cast<std::int64_t>(DateOf(*e.Fecha)) : INT64_MIN,
        money(e.Debe),
        money(e.Haber),
    };
    // Two hashes of the fields and the text, with seeds and mixing of their
    // own: independent enough that two different entries sharing both is
    // not to be met.
    const std::string_view text = e.Concepto ? std::string_view(*e.Concepto) : std::string_view();
    const std::uint64_t first = hashOf(fields, text, 0x9E3779B97F4A7C15ull);
    const std::uint64_t other = hashOf(fields, text, 0xD6E8FEB86659FD93ull);
    constexpr int kHashBits = 40;
    // The shift keeps the day's lowest 24 bits, room for over 16 million days, where the years 1
    // to 9999 need under 4 million. The first hash then gives its top 40 bits to the space below.
    const auto day = static_cast<std::uint64_t>(fields[0]) << kHashBits;
    return { day | (first >> (64 - kHashBits)), other };
}

std::string entryLine(const LedgerEntry& e)
{
    std::string text = e.Fecha ? ToIsoDate(*e.Fecha) : std::string(10, ' ');
    if (e.Debe) {
        text += "  Debe " + MessageAmount(Currency::fromDouble(*e.Debe)->value);
    }
    if (e.Haber) {
        text += "  Haber " + MessageAmount(Currency::fromDouble(*e.Haber)->value);
    }
    return text + "  " + e.Concepto.value_or("");
}

StatementOptions::Encoding encodingOption(const std::string& name)
{
    if (name == "auto") {
        return StatementOptions::Encoding::Auto;
    }
    // The names a file may declare its encoding by.
    if (const auto named = EncodingNamed(name)) {
        return *named;
    }
    throw UsageError(
        "--encoding " + name + " is not known; it is auto, utf-8, latin1, windows-1252 or cp850.");
}

// One statement as the command goes through it.
struct Run {
    std::string path;
    std::unique_ptr<StatementInput> input;
    StatementFormat format = StatementFormat::Unknown;
    std::vector<StatementAccount> accounts;
    std::size_t chosen = 0;
    std::vector<Fingerprint> keys; ///< its movements', sorted, each once
    /// A workbook's movements, kept from the check: it is unpacked and parsed
    /// whole, which is worth doing once, and holds no more than a sheet.
    std::vector<Movement> kept;
    // Counts repeated movements too, unlike `keys`, and is what the second pass is checked
    // against.
    std::uint64_t movements = 0;
    std::uint64_t added = 0;
    std::uint64_t skipped = 0;
};

// The ledger's entries of the days around the first movement, fingerprinted
// in a thread of their own while the statement is still being read: a
// ledger without an index on Fecha is read whole to find them (a tenth of
// a second for a million entries), which then costs the import nothing.
// They stand for the ledger inside the write transaction only when no
// other program has committed since (its data version unchanged) and the
// statements' days all lie in the window; otherwise the ledger is read
// again there.
class EarlyScan {
public:
    /// Days either side of the first movement: a year's statement, newest
    /// or oldest first.
    static constexpr double kWindowDays = 400;

    ~EarlyScan() { Join(); }

    /// Starts once, on the first movement's day; a ledger that cannot be
    /// opened now is left for the import to open and name.
    void Start(const std::string& ledger, bool readOnly, TDateTime day)
    {
        if (m_started) {
            return;
        }
        m_started = true;
        try {
            m_store = OpenLedgerStore(ledger, readOnly);
            m_version = m_store->DataVersion();
        } catch (const std::exception&) {
            m_store.reset();
            return;
        }
        if (!m_version) {
            return;
        }
        m_from = day - kWindowDays;
        m_to = day + kWindowDays;
        m_thread = std::thread([this] {
            try {
                m_store->ScanRows(
                    [&](const std::vector<FieldValue>& row) {
                        const LedgerEntry e = LedgerEntryOfRow(row);
                        if (e.Fecha) {
                            m_found.push_back(fingerprintOf(e));
                        }
                    },
                    m_store->FindColumn("Fecha")->name, ToIsoDate(m_from), ToIsoDate(m_to));
                m_done = true;
            } catch (const std::exception&) {
                m_found.clear();
            }
        });
    }
    /// Waits for the scan; before another statement is read (a workbook's
    /// reader forks, which wants no thread running) and before the import.
    void Join()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    /// The store it opened, for the import to go on with.
    std::unique_ptr<TableStore> TakeStore() { return std::move(m_store); }
    /// Inside the import's transaction, on `store`: the fingerprints of the
    /// ledger's entries of the days from `first` to `last` (and more), when
    /// the scan still stands for the ledger.
    const std::vector<Fingerprint>* Found(TableStore& store, TDateTime first, TDateTime last)
    {
        Join();
        if (!m_done || first < m_from || last > m_to || store.DataVersion() != m_version) {
            return nullptr;
        }
        return &m_found;
    }

private:
    bool m_started = false;
    std::unique_ptr<TableStore> m_store;
    std::optional<std::int64_t> m_version;
    TDateTime m_from = 0;
    TDateTime m_to = 0;
    std::thread m_thread;
    std::vector<Fingerprint> m_found;
    bool m_done = false;
};

std::string period(const StatementAccount& a)
{
    // Each end is chosen by itself: `from` or else `first`, `to` or else `last`. If an end has
    // neither, no period is shown.
    const auto from = a.from ? a.from : a.first;
    const auto to = a.to ? a.to : a.last;
    return from && to ? ", " + ToIsoDate(*from) + " to " + ToIsoDate(*to) : std::string();
}

std::string accountNames(const std::vector<StatementAccount>& accounts)
{
    std::string names;
    for (const auto& a : accounts) {
        names += (names.empty() ? "" : ", ") + a.Name();
    }
    return names;
}

} // namespace

// The result has at most `length` characters with the ellipsis included. "Pago tarjeta comercio"
// at 15 keeps 14 characters, "Pago tarjeta c"; the cut is inside a word, so it goes back to the
// blank and gives "Pago tarjeta…".
std::string CutAtWord(const std::string& text, std::size_t length)
{
    // A text has no more characters than bytes, so the byte count settles short texts without
    // counting characters.
    if (text.size() <= length || Utf8Length(text) <= length) {
        return text;
    }
    // Without this the unsigned `length - 1` below would wrap round to a huge number.
    if (length == 0) {
        return {};
    }
    std::string kept = Utf8Prefix(text, length - 1);
    // Back to the last blank, unless the first word alone fills the field.
    const std::size_t blank = kept.rfind(' ');
    // The first byte left out tells whether the last word is whole: if it is a blank, nothing
    // needs to be taken back. The index is in range because the text is longer than what was kept.
    const bool wordCut = text[kept.size()] != ' ';
    if (wordCut && blank != std::string::npos && blank > 0) {
        kept.resize(blank);
    }
    while (!kept.empty() && kept.back() == ' ') {
        kept.pop_back();
    }
    return kept + kEllipsis;
}

LedgerEntry LedgerEntryOfMovement(const Movement& m)
{
    LedgerEntry e;
    e.Fecha = DateOf(m.booked);
    // The ledger keeps an amount as an 8-byte floating number: past about
    // 900,000,000,000 it no longer holds every ten-thousandth, and the entry
    // would say another amount than the bank's.
    const Currency magnitude { m.amount.value < 0 ? -m.amount.value : m.amount.value };
    if (Currency::fromDouble(magnitude.toDouble()) != magnitude) {
        throw EStatementError(m.line,
            "the amount " + MessageAmount(m.amount.value)
                + " is more than a ledger's amount holds exactly");
    }
    if (m.amount.value < 0) {
        e.Debe = magnitude.toDouble();
    } else {
        e.Haber = m.amount.toDouble();
    }
    e.Concepto = CutAtWord(m.text, conceptoLength());
    return e;
}

int ImportStatement(const ImportStatementOptions& o, std::ostream& out, std::ostream& err)
{
    const std::string ledgerFile = o.ledger.empty() ? std::string(kLedgerFileName) : o.ledger;
    std::string current; // the statement a failure is of
    try {
        StatementOptions options;
        options.encoding = encodingOption(o.encoding);
        options.dayFirst = o.dayFirst;
        if (!o.dateOrder.empty()) {
            const std::pair<const char*, StatementOptions::DateOrder> orders[] = {
                { "dmy", StatementOptions::DateOrder::Dmy },
                { "mdy", StatementOptions::DateOrder::Mdy },
                { "ymd", StatementOptions::DateOrder::Ymd },
            };
            const auto named = std::find_if(std::begin(orders), std::end(orders),
                [&](const auto& p) { return o.dateOrder == p.first; });
            if (named == std::end(orders)) {
                throw UsageError(
                    "--date-order " + o.dateOrder + " is not known; it is dmy, mdy or ymd.");
            }
            options.dateOrder = named->second;
        }
        options.csv.date = o.csvDate;
        for (std::size_t from = 0; from <= o.csvConcept.size() && !o.csvConcept.empty();) {
            const std::size_t comma = std::min(o.csvConcept.find(',', from), o.csvConcept.size());
            options.csv.concepts.push_back(o.csvConcept.substr(from, comma - from));
            from = comma + 1;
        }
        options.csv.amount = o.csvAmount;
        options.amounts = MessageSettings();
        options.csv.debit = o.csvDebit;
        options.csv.credit = o.csvCredit;
        options.csv.dateFormat = o.csvDateFormat;
        options.csv.decimalComma = o.csvDecimalComma;
        if (o.csvDecimalComma && o.decimalPoint) {
            throw UsageError("--decimal-comma and --decimal-point cannot both be said.");
        }
        options.decimalMark = o.csvDecimalComma ? StatementOptions::DecimalMark::Comma
            : o.decimalPoint                    ? StatementOptions::DecimalMark::Point
                                                : StatementOptions::DecimalMark::Guess;
        options.csv.skip = o.csvSkip;
        if (o.csvDelimiter.size() > 1) {
            throw UsageError("--delimiter is one character, not '" + o.csvDelimiter + "'.");
        }
        options.csv.delimiter = o.csvDelimiter.empty() ? '\0' : o.csvDelimiter[0];
        std::optional<StatementFormat> forced;
        if (o.format == "auto" && !o.csvDate.empty()) {
            // The columns of a bank's CSV given: that is what it is.
            forced = StatementFormat::BankCsv;
        }
        if (o.format != "auto") {
            forced = StatementFormatOption(o.format);
            if (!forced) {
                throw UsageError("--format " + o.format + " is not known; it is auto or "
                    + std::string(StatementFormatOptionNames()) + ".");
            }
        }

        // Every statement is read and checked before the ledger is touched;
        // what each holds is kept as fingerprints only.
        std::vector<Run> runs;
        std::optional<TDateTime> first;
        std::optional<TDateTime> last;
        EarlyScan early;
        for (const auto& path : o.statements) {
            early.Join();
            current = path;
            Run run;
            run.path = path;
            run.input = std::make_unique<StatementInput>(path);
            run.input->StopWhen(&InterruptRequested());
            run.format = forced ? *forced : DetectStatementFormat(run.input->Head(4096));
            if (run.format == StatementFormat::Unknown) {
                throw Exception("is not a statement in a format told by its content ("
                    + std::string(StatementFormatsByContent())
                    + "); name its format with --format (a bank's CSV with its columns)");
            }
            std::vector<std::vector<Fingerprint>> held;
            run.accounts = ReadStatement(
                run.format, *run.input, options, [&](std::size_t account, const Movement& m) {
                    if (held.size() <= account) {
                        held.resize(account + 1);
                    }
                    held[account].push_back(fingerprintOf(LedgerEntryOfMovement(m)));
                    early.Start(ledgerFile, o.dryRun, m.booked);
                    if (IsReadWhole(run.format)) {
                        run.kept.push_back(m);
                    }
                });
            if (!o.account.empty()) {
                const auto named = std::find_if(run.accounts.begin(), run.accounts.end(),
                    [&](const StatementAccount& a) { return a.IsNamed(o.account); });
                if (named == run.accounts.end()) {
                    throw Exception("holds no account " + o.account + "; it holds "
                        + accountNames(run.accounts));
                }
                run.chosen = static_cast<std::size_t>(named - run.accounts.begin());
            } else if (run.accounts.size() > 1) {
                throw Exception("holds " + std::to_string(run.accounts.size()) + " accounts ("
                    + accountNames(run.accounts) + "); choose one with --account");
            }
            const StatementAccount& a = run.accounts[run.chosen];
            if (!a.disagreements.empty() && !o.ignoreTotals) {
                std::string all;
                for (const auto& d : a.disagreements) {
                    all += (all.empty() ? "" : "; ") + d;
                }
                throw Exception(all + "; nothing was imported (--ignore-totals imports it anyway)");
            }
            for (const auto& d : a.disagreements) {
                out << ShownText(out, "Note: " + path + ": " + d)
                    << "; imported anyway (--ignore-totals).\n";
            }
            if (o.dryRun) {
                for (const auto& l : a.layout) {
                    out << ShownText(out, path + ": " + l) << "\n";
                }
            }
            for (const auto& w : a.warnings) {
                out << ShownText(out, "Note: " + path + ": " + w) << ".\n";
            }
            if (run.chosen < held.size()) {
                run.keys = std::move(held[run.chosen]);
                run.movements = run.keys.size();
                std::sort(run.keys.begin(), run.keys.end());
                run.keys.erase(std::unique(run.keys.begin(), run.keys.end()), run.keys.end());
            }
            if (a.first && (!first || *a.first < *first)) {
                first = a.first;
            }
            if (a.last && (!last || *a.last > *last)) {
                last = a.last;
            }
            runs.push_back(std::move(run));
        }
        current.clear();
        if (InterruptRequested()) {
            throw EStatementInterrupted();
        }

        early.Join();
        std::unique_ptr<TableStore> store = early.TakeStore();
        if (!store) {
            store = OpenLedgerStore(ledgerFile, o.dryRun);
        }
        Currency debe;
        Currency haber;
        // What the ledger holds, counted inside the transaction: its own
        // triggers may change what is written. Without triggers it is known
        // from the rows added: a count reads every page of the table, and the
        // two were a twentieth of an import of 100,000 movements into a
        // million entries.
        std::int64_t heldBefore = 0;
        std::int64_t heldAfter = 0;
        bool counted = false;
        auto work = [&] {
            counted = !o.dryRun && store->WriteHasTriggers();
            if (counted) {
                heldBefore = store->CountRows();
            }
            // Only a movement the ledger holds, or one of another statement
            // of the command, can be present when its turn comes; every other
            // one is added without a look-up.
            std::unordered_map<Fingerprint, Tally, FingerprintHash> tallies;
            auto tally = [&](const Fingerprint& f) {
                for (const Run& run : runs) {
                    if (holds(run.keys, f)) {
                        ++tallies[f].present;
                        break;
                    }
                }
            };
            if (first) {
                // Only entries of the statements' days can be theirs.
                if (const auto* found = early.Found(*store, *first, *last)) {
                    for (const Fingerprint& f : *found) {
                        tally(f);
                    }
                } else {
                    store->ScanRows(
                        [&](const std::vector<FieldValue>& row) {
                            const LedgerEntry e = LedgerEntryOfRow(row);
                            if (e.Fecha) {
                                tally(fingerprintOf(e));
                            }
                        },
                        store->FindColumn("Fecha")->name, ToIsoDate(*first), ToIsoDate(*last));
                }
            }
            for (std::size_t r = 1; r < runs.size(); ++r) {
                for (const Fingerprint& f : runs[r].keys) {
                    for (std::size_t earlier = 0; earlier < r; ++earlier) {
                        if (holds(runs[earlier].keys, f)) {
                            tallies.try_emplace(f);
                            break;
                        }
                    }
                }
            }
            for (Run& run : runs) {
                std::vector<Fingerprint>().swap(run.keys);
            }
            std::vector<FieldValue> row;
            for (Run& run : runs) {
                current = run.path;
                for (auto& [f, tally] : tallies) {
                    tally.seen = 0;
                }
                std::uint64_t read = 0;
                run.input->Rewind();
                // Once more as the check read it; a workbook from what it kept.
                auto readStatement = [&](StatementFormat format, StatementInput& input,
                                         const StatementOptions& given, const MovementSink& sink) {
                    if (!IsReadWhole(format)) {
                        ReadStatement(format, input, given, sink);
                        return;
                    }
                    for (const Movement& m : run.kept) {
                        sink(run.chosen, m);
                    }
                };
                readStatement(
                    run.format, *run.input, options, [&](std::size_t account, const Movement& m) {
                        if (account != run.chosen) {
                            return;
                        }
                        if (InterruptRequested()) {
                            throw EStatementInterrupted();
                        }
                        ++read;
                        const LedgerEntry e = LedgerEntryOfMovement(m);
                        // Most imports meet no movement the ledger holds:
                        // then none needs its fingerprint taken again.
                        if (const auto t
                            = tallies.empty() ? tallies.end() : tallies.find(fingerprintOf(e));
                            t != tallies.end()) {
                            // The k-th of equal movements is there when the
                            // ledger holds more than k of them.
                            if (t->second.seen++ < t->second.present) {
                                ++run.skipped;
                                if (o.verbose) {
                                    out << "  already present: " << ShownText(out, entryLine(e))
                                        << "\n";
                                }
                                return;
                            }
                            ++t->second.present;
                        }
                        ++run.added;
                        const Currency amount { m.amount.value < 0 ? -m.amount.value
                                                                   : m.amount.value };
                        auto& total = m.amount.value < 0 ? debe : haber;
                        const auto sum = Currency::add(total, amount);
                        if (!sum) {
                            throw Exception("the movements add up to more than an amount can "
                                            "hold; nothing was imported");
                        }
                        total = *sum;
                        if (o.dryRun) {
                            out << "  would add: " << ShownText(out, entryLine(e)) << "\n";
                        } else {
                            FillLedgerRow(e, false, row);
                            store->InsertRow(row);
                        }
                    });
                if (read != run.movements) {
                    throw Exception("changed while it was read; nothing was imported");
                }
            }
            current.clear();
            if (counted) {
                heldAfter = store->CountRows();
            }
            return !o.dryRun;
        };
        if (o.dryRun) {
            work();
        } else {
            store->WriteTransaction(work);
        }

        std::uint64_t added = 0;
        for (const Run& run : runs) {
            const StatementAccount& a = run.accounts[run.chosen];
            out << ShownText(out,
                run.path + ": " + std::string(StatementFormatName(run.format)) + ", account "
                    + a.Name() + (a.currency.empty() ? "" : " (" + a.currency + ")"))
                << period(a) << "; " << run.movements
                << (run.movements == 1 ? " movement" : " movements") << " read, " << run.added
                << " added, " << run.skipped << " already present.\n";
            added += run.added;
        }
        const auto held = static_cast<std::uint64_t>(heldAfter - heldBefore);
        if (counted && (heldAfter < heldBefore || held != added)) {
            const std::int64_t change = heldAfter - heldBefore;
            out << "Sent " << added << (added == 1 ? " entry" : " entries") << " to "
                << ShownText(out, ledgerFile) << ", which holds " << change
                << (change == 1 || change == -1 ? " entry" : " entries")
                << " more after the transaction: its triggers changed what was written "
                   "(vandrel-table check names them); Debe total sent "
                << MessageAmount(debe.value) << ", Haber total sent " << MessageAmount(haber.value)
                << ".\n";
        } else {
            out << (o.dryRun ? "Would add to " : "Added to ") << ShownText(out, ledgerFile) << ": "
                << added << (added == 1 ? " entry" : " entries") << "; Debe total "
                << MessageAmount(debe.value) << ", Haber total " << MessageAmount(haber.value)
                << ".\n";
        }
        if (o.dryRun) {
            out << "Nothing was written (--dry-run).\n";
        }
        return 0;
    } catch (const EStatementInterrupted&) {
        PrintError(err, kSubcommand, "interrupted; nothing was imported");
        return kExitInterrupted;
    } catch (const UsageError& e) {
        return Failed(err, kSubcommand, e);
    } catch (const EDatabaseError& e) {
        return Failed(err, kSubcommand, e, ledgerFile);
    } catch (const Exception& e) {
        // What is wrong with a statement is said after its name.
        return current.empty() ? Failed(err, kSubcommand, e)
                               : Failed(err, kSubcommand, ToolError(current, e.what()));
    } catch (const std::exception& e) {
        // Memory that runs out, or any other failure of the library, is one
        // line and exit 1 like the others, never an abort.
        const std::string problem
            = (dynamic_cast<const std::bad_alloc*>(&e) ? std::string("not enough memory")
                                                       : std::string(e.what()))
            + "; nothing was imported";
        return current.empty() ? Failed(err, kSubcommand, Exception(problem))
                               : Failed(err, kSubcommand, ToolError(current, problem));
    }
}

} // namespace vandrel
