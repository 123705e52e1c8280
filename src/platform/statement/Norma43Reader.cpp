/*
 * Turns fixed-column records into accounts and movements in a single pass. Run cleans and pads
 * each line, and record sends it on by its first two characters. A movement is held back after its
 * 22 record, since 23 records may still add text, and finishMovement releases it when the next 22,
 * 33 or 88 record or the end of input arrives. It is counted both in the account, which may span
 * several periods, and in m_block, which covers one 11-to-33 stretch and is what footer checks.
 * Broken structure throws, while totals that don't agree are noted on the account.
 */
#include "platform/statement/Norma43Reader.h"

#include <array>

#include "platform/locale/TextRules.h"
#include "platform/statement/StatementText.h"

namespace vandrel {

namespace {

constexpr std::size_t kRecord = 80;
// Longer than any record with blanks after it; a longer line is refused
// before it is held.
constexpr std::size_t kLongestLine = 1024;

struct CommonConcept {
    const char* code;
    const char* name;
};
constexpr CommonConcept kCommonConcepts[] = {
    { "01", "TALONES - REINTEGROS" },
    { "02", "ABONARÉS - ENTREGAS - INGRESOS" },
    { "03", "DOMICILIADOS - RECIBOS - LETRAS - PAGOS POR SU CUENTA" },
    { "04", "GIROS - TRANSFERENCIAS - TRASPASOS - CHEQUES" },
    { "05", "AMORTIZACIONES PRÉSTAMOS, CRÉDITOS, ETC." },
    { "06", "REMESAS EFECTOS" },
    { "07", "SUSCRIPCIONES - DIV. PASIVOS - CANJES" },
    { "08", "DIV. CUPONES - PRIMA JUNTA - AMORTIZACIONES" },
    { "09", "OPERACIONES DE BOLSA Y/O COMPRA/VENTA VALORES" },
    { "10", "CHEQUES GASOLINA" },
    { "11", "CAJERO AUTOMÁTICO" },
    { "12", "TARJETAS DE CRÉDITO - TARJETAS DÉBITO" },
    { "13", "OPERACIONES EXTRANJERO" },
    { "14", "DEVOLUCIONES E IMPAGADOS" },
    { "15", "NÓMINAS - SEGUROS SOCIALES" },
    { "16", "TIMBRES - CORRETAJE - PÓLIZA" },
    { "17", "INTERESES - COMISIONES - CUSTODIA - GASTOS E IMPUESTOS" },
    { "98", "ANULACIONES - CORRECCIONES ASIENTO" },
    { "99", "VARIOS" },
};

// ISO 4217 numeric codes the Spanish banks' statements carry.
struct CurrencyCode {
    const char* number;
    const char* code;
};
// A number missing from this table isn't an error: header then keeps the three characters as the
// currency.
constexpr CurrencyCode kCurrencies[] = {
    { "978", "EUR" },
    { "840", "USD" },
    { "826", "GBP" },
    { "756", "CHF" },
    { "392", "JPY" },
};

// False for an empty string as well, so a caller that gets true may subtract '0' from each
// character.
bool allDigits(std::string_view s)
{
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !s.empty();
}

// Only spaces count as blank; a tab makes the line a record. An empty string is blank.
bool blank(std::string_view s)
{
    return s.find_first_not_of(' ') == std::string_view::npos;
}

// Takes the remainder digit by digit, because the 26 digits SpanishIban passes don't fit a 64-bit
// integer. The running value stays at or below 96 * 10 + 9 = 969. The string must hold digits
// only.
int mod97(const std::string& digits)
{
    int r = 0;
    for (char c : digits) {
        r = (r * 10 + (c - '0')) % 97;
    }
    return r;
}

// Needs exactly ten digits, unchecked here. For 0021000418 the weighted sum is 8 + 8 + 28 + 3 + 48
// = 95, 95 % 11 is 7, and 11 - 7 gives 4.
int controlDigit(std::string_view tenDigits)
{
    static constexpr std::array<int, 10> kWeights = { 1, 2, 4, 8, 5, 10, 9, 7, 3, 6 };
    int sum = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        sum += (tenDigits[i] - '0') * kWeights[i];
    }
    const int d = 11 - sum % 11;
    // A remainder of 0 or 1 would give 11 or 10, which are not single digits; they become 0 and 1.
    return d == 11 ? 0 : d == 10 ? 1 : d;
}

// Reads one file once: Run moves the accounts out, and the input, options and sink are held by
// reference, so they must outlive the object.
class Reader {
public:
    Reader(StatementInput& in, const StatementOptions& o, const MovementSink& sink)
        : m_in(in)
        , m_options(o)
        , m_sink(sink)
    {
    }

    std::vector<StatementAccount> Run()
    {
        // The guess reads the head of the input, so the input is rewound before the first record
        // is read. An encoding set in the options is used as it stands.
        m_fallback = m_options.encoding == StatementOptions::Encoding::Auto
            ? GuessSingleByteEncoding(m_in.Head(1 << 20))
            : m_options.encoding;
        m_in.Rewind();
        std::string line;
        bool ended = false;
        while (m_in.ReadLine(line, kLongestLine)) {
            m_line = m_in.Line();
            if (const auto z = line.find('\x1A'); z != std::string::npos) {
                // DOS's end-of-file mark: nothing after it counts.
                line.resize(z);
                // What stands before the mark on this line is still handled as a record; the loop
                // ends after it.
                ended = true;
            }
            // Blank lines never reach record, so they don't add to the count the 88 record is
            // compared with, and they may follow it.
            if (blank(line)) {
                if (ended) {
                    break;
                }
                continue;
            }
            if (m_finished) {
                throw EStatementError(m_line, "a record after the 88 record that ends the file");
            }
            if (line.size() > kRecord) {
                // Extra blanks after column 80 are dropped, but other text there means the columns
                // can't be relied on.
                if (!blank(std::string_view(line).substr(kRecord))) {
                    throw EStatementError(m_line,
                        "a record of " + std::to_string(line.size())
                            + " characters; Norma 43 records have 80");
                }
                line.resize(kRecord);
            }
            // Every record is exactly 80 characters from here on, so field and the direct indexing
            // in movement and signedBalance stay in range even for a short line.
            line.resize(kRecord, ' ');
            record(line);
            if (ended) {
                break;
            }
        }
        // Without a closing 33 or 88 record the last movement is still pending; it is released
        // here or it would be lost.
        finishMovement();
        if (m_open) {
            current().Disagree("no 33 record closes the account " + current().Name()
                + ": the statement is cut short");
        }
        // Has to come before the warning below, because current() needs at least one account. A
        // file holding just an 88 record ends here.
        if (m_accounts.empty()) {
            throw EStatementError(0, "holds no account (no 11 record)");
        }
        if (!m_finished) {
            current().Warn("no 88 record ends the file");
        }
        return std::move(m_accounts);
    }

private:
    // Columns count from 1, as record layouts do: field(r, 5, 76) is columns 5 to 80. The view is
    // valid only as long as `r` is unchanged.
    std::string_view field(const std::string& r, std::size_t from, std::size_t length) const
    {
        return std::string_view(r).substr(from - 1, length);
    }

    std::string_view digits(
        const std::string& r, std::size_t from, std::size_t length, const char* what) const
    {
        const auto f = field(r, from, length);
        if (!allDigits(f)) {
            throw EStatementError(
                m_line, std::string(what) + " '" + std::string(f) + "' is not a number");
        }
        return f;
    }

    // Fourteen digits with the last two as decimals. "00000000012345" is 12345 cents, or 123.45,
    // held as 1234500 because Currency's value has two more decimal places. Fourteen nines times
    // 100 still fit in 64 bits.
    Currency amount(const std::string& r, std::size_t from, const char* what) const
    {
        std::int64_t cents = 0;
        for (char c : digits(r, from, 14, what)) {
            cents = cents * 10 + (c - '0');
        }
        return Currency { cents * 100 };
    }

    std::uint64_t count(
        const std::string& r, std::size_t from, std::size_t length, const char* what) const
    {
        std::uint64_t n = 0;
        for (char c : digits(r, from, length, what)) {
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return n;
    }

    // The month is in the middle in both orders; dayFirst only swaps the outer pairs. 15 March
    // 2024 is "240315" by default and "150324" with it.
    TDateTime date(const std::string& r, std::size_t from, const char* what) const
    {
        const auto f = field(r, from, 6);
        auto two = [&](std::size_t at) { return (f[at] - '0') * 10 + (f[at + 1] - '0'); };
        if (allDigits(f)) {
            const int yy = two(m_options.dayFirst ? 4 : 0);
            const int mm = two(2);
            const int dd = two(m_options.dayFirst ? 0 : 4);
            // Norma 43 came about in the 1990s: two-digit years from 90 on
            // are of that century.
            const int year = yy >= 90 ? 1900 + yy : 2000 + yy;
            // Six digits can still be no date, such as month 13; that falls through to the same
            // error as non-digits.
            if (IsValidDate(year, mm, dd)) {
                return EncodeDate(year, mm, dd);
            }
        }
        throw EStatementError(m_line,
            std::string(what) + " '" + std::string(f) + "' is not a date "
                + (m_options.dayFirst ? "(DDMMYY as --day-first asks)"
                                      : "(YYMMDD; --day-first reads DDMMYY)"));
    }

    // `signAt` is the sign's column counted from 1, with the 14-digit amount right after it. A
    // debit balance comes back negative.
    Currency signedBalance(const std::string& r, std::size_t signAt, const char* what) const
    {
        const char sign = r[signAt - 1];
        if (sign != '1' && sign != '2') {
            throw EStatementError(m_line,
                std::string("the sign of the ") + what + " is '" + std::string(1, sign)
                    + "'; it is 1 (debit) or 2 (credit)");
        }
        const Currency a = amount(r, signAt + 1, what);
        return sign == '1' ? Currency { -a.value } : a;
    }

    void record(const std::string& r)
    {
        const auto code = field(r, 1, 2);
        // Counts each non-blank record, the 88 record included, which is why that one is taken off
        // again below.
        ++m_records;
        if (code == "11") {
            header(r);
        } else if (code == "22") {
            needAccount(code);
            // The previous movement must go out first, since movement overwrites m_movement.
            finishMovement();
            movement(r);
        } else if (code == "23") {
            needAccount(code);
            // Several 23 records may follow one movement, each adding to its text, because
            // m_pending stays set until finishMovement.
            if (!m_pending) {
                throw EStatementError(m_line, "a 23 record with no 22 movement before it");
            }
            // Its two halves are one text of 76 characters, often cut mid-word.
            AppendText(m_movement.text, field(r, 5, 76), m_options.encoding, m_fallback);
        } else if (code == "24") {
            // Accepted inside an account but its content is not read. The movement before it stays
            // pending, so a 23 record may still follow.
            needAccount(code);
        } else if (code == "33") {
            needAccount(code);
            finishMovement();
            footer(r);
        } else if (code == "88") {
            finishMovement();
            if (m_open) {
                current().Disagree("line " + std::to_string(m_line)
                    + ": the 88 record ends the file before a 33 record closes the account "
                    + current().Name());
                // Cleared so that Run doesn't report the same unclosed account a second time.
                m_open = false;
            }
            // For 11, 22, 23, 33, 88 the counter stands at 5 and `held` is 4.
            const std::uint64_t held = m_records - 1;
            // Starts equal to `held`, so a count that can't be read gives its own warning and no
            // second one about a mismatch.
            std::uint64_t stated = held;
            try {
                stated = count(r, 21, 6, "the number of records");
            } catch (const EStatementError& e) {
                // Like a wrong count, which sound files often have: a warning.
                if (!m_accounts.empty()) {
                    current().Warn(e.what());
                }
            }
            if (stated != held && !m_accounts.empty()) {
                current().Warn("line " + std::to_string(m_line) + ": the 88 record counts "
                    + std::to_string(stated) + " records, the file holds " + std::to_string(held));
            }
            m_finished = true;
        } else {
            throw EStatementError(m_line,
                "a record of type '" + std::string(code) + "', which Norma 43 does not have");
        }
    }

    // Valid only once header has run; before that there is no account to index.
    StatementAccount& current() { return m_accounts[m_current]; }

    void needAccount(std::string_view code) const
    {
        if (!m_open) {
            throw EStatementError(m_line,
                "a " + std::string(code) + " record outside an account (no 11 record before it)");
        }
    }

    void header(const std::string& r)
    {
        // Periods can't nest: an 11 record is taken only after a 33 record has closed the one
        // before.
        if (m_open) {
            throw EStatementError(
                m_line, "an 11 record before the 33 record of the account " + current().Name());
        }
        StatementAccount a;
        const auto bank = digits(r, 3, 4, "the bank code");
        const auto branch = digits(r, 7, 4, "the branch code");
        const auto number = digits(r, 11, 10, "the account number");
        a.number = std::string(bank) + "-" + std::string(branch) + "-" + std::string(number);
        a.iban = SpanishIban(bank, branch, number);
        a.from = date(r, 21, "the first day");
        a.to = date(r, 27, "the last day");
        a.opening = signedBalance(r, 33, "initial balance");
        const auto currency = field(r, 48, 3);
        a.currency = std::string(currency);
        for (const auto& c : kCurrencies) {
            if (currency == c.number) {
                a.currency = c.code;
            }
        }
        a.holder = CollapseBlanks(TextToUtf8(field(r, 52, 26), m_options.encoding, m_fallback));
        // A file may hold several periods of one account, each between its
        // own 11 and 33 records: one account, each period checked alone.
        m_block = StatementAccount {};
        m_block.opening = a.opening;
        // The member itself is the loop variable on purpose: it stops at the known account, or at
        // the size, which is the index of the account pushed below.
        for (m_current = 0; m_current < m_accounts.size(); ++m_current) {
            StatementAccount& known = m_accounts[m_current];
            if (known.number == a.number && known.currency == a.currency) {
                // A further period only widens the dates. The account keeps its first opening
                // balance, and the new one serves this block's check alone; footer replaces the
                // closing balance.
                known.from = std::min(*known.from, *a.from);
                known.to = std::max(*known.to, *a.to);
                break;
            }
        }
        if (m_current == m_accounts.size()) {
            CheckRoomForAccount(m_accounts.size(), m_line);
            m_accounts.push_back(std::move(a));
        }
        m_open = true;
    }

    void movement(const std::string& r)
    {
        Movement m;
        m.line = m_line;
        m.booked = date(r, 11, "the operation day");
        // Read only to be checked: a bad value day throws, and a good one is not kept.
        date(r, 17, "the value day");
        // Index 27 is column 28, right before the amount that starts at column 29.
        const char sign = r[27];
        if (sign != '1' && sign != '2') {
            throw EStatementError(m_line,
                "the movement's sign is '" + std::string(1, sign)
                    + "'; it is 1 (debit) or 2 (credit)");
        }
        const Currency a = amount(r, 29, "the amount");
        m.amount = sign == '1' ? Currency { -a.value } : a;
        // Kept aside for finishMovement, which uses it when no 23 record brings a text.
        m_commonConcept = std::string(field(r, 23, 2));
        m_movement = std::move(m);
        m_pending = true;
        m_movement.text.clear();
    }

    // Does nothing when no movement is pending, so each place that might end one can call it
    // freely. Both records that close an account call it, so m_current still names the movement's
    // own account here.
    void finishMovement()
    {
        if (!m_pending) {
            return;
        }
        m_pending = false;
        // A code that is not in the table leaves the text empty.
        if (m_movement.text.empty()) {
            m_movement.text = Norma43CommonConcept(m_commonConcept);
        }
        // Counted twice on purpose: the account gathers all its periods, the block only the one
        // its 33 record totals.
        current().Count(m_movement);
        m_block.Count(m_movement);
        if (m_sink) {
            m_sink(m_current, m_movement);
        }
    }

    // A field of a totals record read, or nullopt with what is wrong with
    // it among the account's disagreements: a total that cannot be read is
    // a check that failed, not a file that is not Norma 43.
    template <typename Read>
    auto total(StatementAccount& a, Read read) -> std::optional<decltype(read())>
    {
        try {
            return read();
        } catch (const EStatementError& e) {
            const std::string at = "line " + std::to_string(m_line) + ": ";
            std::string problem = e.what();
            // The message already begins with the line number when the error was thrown for this
            // record; it is cut so the text below doesn't state it twice.
            if (problem.compare(0, at.size(), at) == 0) {
                problem.erase(0, at.size());
            }
            a.Disagree(
                at + "the 33 record cannot be read, so its totals are not checked: " + problem);
            return std::nullopt;
        }
    }

    void footer(const std::string& r)
    {
        StatementAccount& a = current();
        const StatementAccount& b = m_block;
        const std::string at = "line " + std::to_string(m_line) + ": ";
        // Each field is read through its own total call, so one unreadable field leaves the checks
        // of the others in force.
        const auto debits = total(a, [&] { return count(r, 21, 5, "the number of debits"); });
        const auto debitTotal = total(a, [&] { return amount(r, 26, "the debit total"); });
        const auto credits = total(a, [&] { return count(r, 40, 5, "the number of credits"); });
        const auto creditTotal = total(a, [&] { return amount(r, 45, "the credit total"); });
        const auto closing = total(a, [&] { return signedBalance(r, 59, "final balance"); });
        // An unreadable final balance leaves the closing balance of an earlier period in place.
        if (closing) {
            a.closing = closing;
        }
        auto differ
            = [&](const std::string& what, const std::string& stated, const std::string& held) {
                  a.Disagree(at + "the 33 record gives " + what + " " + stated + ", the movements "
                      + held);
              };
        if (debits && *debits != b.debits) {
            differ("debits", std::to_string(*debits), std::to_string(b.debits));
        }
        if (debitTotal && !(*debitTotal == b.debitTotal)) {
            differ("a debit total of", amountText(*debitTotal), amountText(b.debitTotal));
        }
        if (credits && *credits != b.credits) {
            differ("credits", std::to_string(*credits), std::to_string(b.credits));
        }
        if (creditTotal && !(*creditTotal == b.creditTotal)) {
            differ("a credit total of", amountText(*creditTotal), amountText(b.creditTotal));
        }
        // Uses the totals counted from the movements, not those stated in the record. 1000.00 +
        // 250.00 - 100.00 must give a final balance of 1150.00. Both steps yield nullopt when the
        // result doesn't fit, which counts as a disagreement.
        const auto reached = Currency::add(*b.opening, b.creditTotal);
        const auto balance = reached ? Currency::subtract(*reached, b.debitTotal) : std::nullopt;
        if (closing && (!balance || !(*balance == *closing))) {
            a.Disagree(at + "initial balance " + amountText(*b.opening) + " + credits "
                + amountText(b.creditTotal) + " - debits " + amountText(b.debitTotal) + " = "
                + (balance ? amountText(*balance) : std::string("(out of range)"))
                + ", the final balance is " + amountText(*closing));
        }
        m_open = false;
    }

    StatementInput& m_in;
    std::string amountText(Currency amount) const
    {
        return FormatAmountText(amount.value, m_options.amounts, AmountDecimals::Kept);
    }

    const StatementOptions& m_options;
    const MovementSink& m_sink;
    StatementOptions::Encoding m_fallback = StatementOptions::Encoding::Windows1252;
    std::vector<StatementAccount> m_accounts;
    std::size_t m_current = 0; ///< the account of the records being read
    StatementAccount m_block; ///< what the records since the last 11 record add up to
    long m_line = 0;
    std::uint64_t m_records = 0;
    bool m_open = false;
    bool m_finished = false;
    // True only while an account is open, between a 22 record and the finishMovement that releases
    // it.
    bool m_pending = false;
    Movement m_movement;
    std::string m_commonConcept;
};

} // namespace

std::vector<StatementAccount> ReadNorma43(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink)
{
    return Reader(input, options, sink).Run();
}

std::string Norma43CommonConcept(std::string_view code)
{
    for (const auto& c : kCommonConcepts) {
        if (code == c.code) {
            return c.name;
        }
    }
    return {};
}

std::string SpanishIban(std::string_view bank, std::string_view branch, std::string_view account)
{
    // Bank and branch make eight digits; two leading zeros bring them to the ten controlDigit
    // needs.
    const std::string first = "00" + std::string(bank) + std::string(branch);
    const std::string ccc = std::string(bank) + std::string(branch)
        + std::to_string(controlDigit(first)) + std::to_string(controlDigit(account))
        + std::string(account);
    // E = 14, S = 28, then the check digits as 00.
    const int check = 98 - mod97(ccc + "142800");
    return "ES" + std::string(check < 10 ? "0" : "") + std::to_string(check) + ccc;
}

} // namespace vandrel
