/*
 * Turns the events of an XML stream into accounts and movements while holding only the path of
 * open elements and the statement, balance and entry being read. Start events reset those records,
 * end events fill them from the element's text, and the end of Bal, Ntry or Stmt acts on what was
 * gathered. The account's elements have to come before the first booked entry, because that entry
 * settles which account the statement belongs to. A movement goes to the sink when its entry
 * closes; the balances are compared when the statement closes.
 */
#include "platform/statement/CamtReader.h"

#include "platform/statement/StatementText.h"
#include "platform/statement/XmlStream.h"

namespace vandrel {

namespace {

// The texts are kept unparsed until Bal closes, since the type decides whether amount and sign are
// looked at.
struct Balance {
    std::string code;
    std::string amount;
    std::string sign;
    long line = 0;
};

// The status decides when Ntry ends whether the rest is used, so a pending entry with an
// unreadable amount or day does not stop the reading.
struct Entry {
    long line = 0;
    std::string amount;
    std::string sign;
    std::string status;
    std::string booked;
    std::string additional;
    std::string remittance;
    std::string debtor;
    std::string creditor;
};

// One Stmt as it is read.
struct Stmt {
    long line = 0;
    std::string iban;
    std::string number;
    std::string currency;
    std::string holder;
    std::string from;
    std::string to;
    std::optional<Currency> opening;
    std::optional<Currency> closing;
    long closingLine = 0;
    // Both sums hold magnitudes, so the check at the end adds the credits and subtracts the
    // debits.
    Currency debits;
    Currency credits;
    // An index into m_accounts, empty until a booked entry or the statement's end needs it. An
    // index stays good when the vector grows; a reference would not.
    std::optional<std::size_t> account;
};

// Only the first ten characters count, so a day and a day with a time read alike:
// "2024-03-05T08:30:00" is cut to "2024-03-05".
std::optional<TDateTime> dayOf(const std::string& text)
{
    return FromIsoDate(std::string_view(text).substr(0, 10));
}

class Reader {
public:
    Reader(StatementInput& in, const MovementSink& sink)
        : m_xml(in)
        , m_sink(sink)
    {
    }

    // Good for one call, as it uses up the stream and moves the accounts out.
    std::vector<StatementAccount> Run()
    {
        bool camt = false;
        while (true) {
            const auto event = m_xml.Next();
            if (event == XmlStream::Event::Done) {
                break;
            }
            const std::string& name = m_xml.Name();
            if (event == XmlStream::Event::Start) {
                // The name is pushed before start() and popped after end(), so at() and inside()
                // see the element itself as the innermost one in both.
                m_path.push_back(name);
                camt = camt || name == "BkToCstmrStmt";
                start(name);
            } else {
                end(name);
                m_path.pop_back();
            }
        }
        if (!camt) {
            throw EStatementError(0, "is XML but not a camt.053 statement (no BkToCstmrStmt)");
        }
        return std::move(m_accounts);
    }

private:
    // Whether the elements open, innermost last, end with `tail`.
    bool at(std::initializer_list<const char*> tail) const
    {
        // A tail longer than the path cannot match, and the iterator below would start before the
        // first element.
        if (tail.size() > m_path.size()) {
            return false;
        }
        auto p = m_path.end() - static_cast<std::ptrdiff_t>(tail.size());
        for (const char* t : tail) {
            if (*p++ != t) {
                return false;
            }
        }
        return true;
    }

    // Unlike at(), this accepts the name at any depth, for elements such as Ustrd whose distance
    // from Ntry varies.
    bool inside(const char* name) const
    {
        for (const auto& p : m_path) {
            if (p == name) {
                return true;
            }
        }
        return false;
    }

    void start(const std::string& name)
    {
        // The reset also clears the sums and the account index, so nothing of the statement before
        // is carried over.
        if (name == "Stmt" && at({ "BkToCstmrStmt", "Stmt" })) {
            m_stmt = Stmt {};
            m_stmt.line = m_xml.Line();
            m_inStmt = true;
        } else if (m_inStmt && at({ "Stmt", "Bal" })) {
            m_balance = Balance {};
            m_balance.line = m_xml.Line();
        } else if (m_inStmt && at({ "Stmt", "Ntry" })) {
            m_entry = Entry {};
            m_entry.line = m_xml.Line();
            m_inEntry = true;
        }
    }

    void end(const std::string& name)
    {
        const std::string& text = m_xml.Text();
        if (!m_inStmt) {
            return;
        }
        // While an entry is open every end event belongs to entryPart, which clears the flag
        // itself when Ntry ends.
        if (m_inEntry) {
            entryPart(name, text);
            return;
        }
        if (at({ "Stmt", "Acct", "Id", "IBAN" })) {
            m_stmt.iban = CollapseBlanks(text);
        } else if (at({ "Stmt", "Acct", "Id", "Othr", "Id" })) {
            m_stmt.number = CollapseBlanks(text);
        } else if (at({ "Stmt", "Acct", "Ccy" })) {
            m_stmt.currency = CollapseBlanks(text);
        } else if (at({ "Stmt", "Acct", "Ownr", "Nm" })) {
            m_stmt.holder = CollapseBlanks(text);
        } else if (at({ "Stmt", "FrToDt", "FrDtTm" })) {
            m_stmt.from = CollapseBlanks(text);
        } else if (at({ "Stmt", "FrToDt", "ToDtTm" })) {
            m_stmt.to = CollapseBlanks(text);
        } else if (at({ "Stmt", "Bal", "Tp", "CdOrPrtry", "Cd" })) {
            m_balance.code = CollapseBlanks(text);
        } else if (at({ "Stmt", "Bal", "Amt" })) {
            m_balance.amount = text;
        } else if (at({ "Stmt", "Bal", "CdtDbtInd" })) {
            m_balance.sign = CollapseBlanks(text);
        } else if (at({ "Stmt", "Bal" })) {
            balance();
        } else if (at({ "BkToCstmrStmt", "Stmt" })) {
            finishStmt();
        }
    }

    void entryPart(const std::string& name, const std::string& text)
    {
        Entry& e = m_entry;
        // The full tail matters: an Amt deeper down, in the entry's transaction details, must not
        // replace the entry's own amount.
        if (at({ "Stmt", "Ntry", "Amt" })) {
            e.amount = text;
        } else if (at({ "Stmt", "Ntry", "CdtDbtInd" })) {
            e.sign = CollapseBlanks(text);
        } else if (at({ "Stmt", "Ntry", "Sts" }) || at({ "Stmt", "Ntry", "Sts", "Cd" })) {
            // The code stands in Sts itself or in Sts/Cd. In the second case Sts closes after Cd
            // with no code of its own, which must not wipe out the one just read.
            if (!CollapseBlanks(text).empty()) {
                e.status = CollapseBlanks(text);
            }
        } else if (at({ "Stmt", "Ntry", "BookgDt", "Dt" })
            || at({ "Stmt", "Ntry", "BookgDt", "DtTm" })) {
            e.booked = CollapseBlanks(text);
        } else if (at({ "Stmt", "Ntry", "AddtlNtryInf" })) {
            e.additional = text;
        } else if (name == "Ustrd" && inside("RmtInf")) {
            // An entry may hold several Ustrd lines, even from several transactions; they are
            // joined, as the entry becomes one movement.
            e.remittance = JoinTexts({ e.remittance, text });
        } else if (name == "Nm" && inside("RltdPties")
            && (at({ "Dbtr", "Nm" }) || at({ "Dbtr", "Pty", "Nm" }))) {
            e.debtor = e.debtor.empty() ? CollapseBlanks(text) : e.debtor;
        } else if (name == "Nm" && inside("RltdPties")
            && (at({ "Cdtr", "Nm" }) || at({ "Cdtr", "Pty", "Nm" }))) {
            e.creditor = e.creditor.empty() ? CollapseBlanks(text) : e.creditor;
        } else if (at({ "Stmt", "Ntry" })) {
            m_inEntry = false;
            entry();
        }
    }

    // CdtDbtInd alone gives the direction, so a negative amount is refused: 12.50 with DBIT
    // becomes -12.50, while -12.50 is an error with either sign. A missing sign throws too.
    Currency signedAmount(
        const std::string& amount, const std::string& sign, long line, const char* what) const
    {
        std::string problem;
        const auto a = ParseDecimalAmount(amount, '.', 0, problem);
        if (!a || a->value < 0) {
            throw EStatementError(line,
                std::string(what) + ": "
                    + (problem.empty() ? "'" + amount + "' is not an amount" : problem));
        }
        if (sign != "CRDT" && sign != "DBIT") {
            throw EStatementError(
                line, std::string(what) + ": CdtDbtInd is '" + sign + "'; it is CRDT or DBIT");
        }
        return sign == "DBIT" ? Currency { -a->value } : *a;
    }

    void balance()
    {
        const Balance& b = m_balance;
        if (b.code != "OPBD" && b.code != "PRCD" && b.code != "CLBD") {
            return;
        }
        const Currency amount = signedAmount(b.amount, b.sign, b.line, "the balance");
        // OPBD replaces an opening already found and PRCD only fills an empty one, so OPBD wins in
        // whichever order they come.
        if (b.code == "CLBD") {
            m_stmt.closing = amount;
            m_stmt.closingLine = b.line;
        } else if (b.code == "OPBD" || !m_stmt.opening) {
            m_stmt.opening = amount;
        }
    }

    // Finds or adds the account on first use and then remembers it, so the choice rests on the
    // account elements read so far. Statements with the same IBAN and number share one account,
    // with the currency and holder of the first.
    std::size_t account()
    {
        if (m_stmt.account) {
            return *m_stmt.account;
        }
        const std::string number = m_stmt.number.empty() ? m_stmt.iban : m_stmt.number;
        for (std::size_t i = 0; i < m_accounts.size(); ++i) {
            const StatementAccount& a = m_accounts[i];
            if (a.iban == m_stmt.iban && a.number == number) {
                m_stmt.account = i;
                return i;
            }
        }
        StatementAccount a;
        a.iban = m_stmt.iban;
        a.number = number;
        a.currency = m_stmt.currency;
        a.holder = m_stmt.holder;
        m_accounts.push_back(std::move(a));
        m_stmt.account = m_accounts.size() - 1;
        return *m_stmt.account;
    }

    void entry()
    {
        // An entry without a status counts as booked.
        const Entry& e = m_entry;
        // Pending and information-only entries are not booked yet.
        if (!e.status.empty() && e.status != "BOOK") {
            return;
        }
        Movement m;
        m.line = e.line;
        m.amount = signedAmount(e.amount, e.sign, e.line, "the entry's amount");
        const auto booked = dayOf(e.booked);
        if (!booked) {
            throw EStatementError(
                e.line, "the entry's booking day '" + e.booked + "' is not a date (YYYY-MM-DD)");
        }
        m.booked = *booked;
        // Whoever paid a credit in, whoever a charge went to.
        const std::string& counterparty = m.amount.value < 0 ? e.creditor : e.debtor;
        m.text = !e.remittance.empty() ? e.remittance
            : !counterparty.empty()    ? counterparty
                                       : CollapseBlanks(e.additional);
        const std::size_t i = account();
        // The account's totals hold the statement's: when they fit, so do these.
        m_accounts[i].Count(m);
        (m.amount.value < 0 ? m_stmt.debits : m_stmt.credits).value
            += m.amount.value < 0 ? -m.amount.value : m.amount.value;
        // The sink may be empty; the movements are then only counted.
        if (m_sink) {
            m_sink(i, m);
        }
    }

    // Each statement is checked on its own sums: an opening of 100.00 with credits of 50.00 and
    // debits of 30.00 must close at 120.00. A mismatch is recorded on the account and reading goes
    // on.
    void finishStmt()
    {
        m_inStmt = false;
        // A statement without booked entries gets its account here.
        StatementAccount& a = m_accounts[account()];
        const auto from = dayOf(m_stmt.from);
        const auto to = dayOf(m_stmt.to);
        // The period only widens, so the statements may come in any order; a missing or unreadable
        // day changes nothing.
        if (from && (!a.from || *from < *a.from)) {
            a.from = from;
        }
        if (to && (!a.to || *to > *a.to)) {
            a.to = to;
        }
        if (!m_stmt.opening || !m_stmt.closing) {
            return;
        }
        // Over several statements the account keeps the opening of the first one read and the
        // closing of the last, counting those that give both.
        if (!a.opening) {
            a.opening = m_stmt.opening;
        }
        a.closing = m_stmt.closing;
        const auto in = Currency::add(*m_stmt.opening, m_stmt.credits);
        const auto reached = in ? Currency::subtract(*in, m_stmt.debits) : std::nullopt;
        // An empty result means the sum left the range of Currency, which is reported as a
        // disagreement as well.
        if (!reached || !(*reached == *m_stmt.closing)) {
            a.disagreements.push_back("line " + std::to_string(m_stmt.closingLine)
                + ": opening balance " + AmountText(*m_stmt.opening) + " + credits "
                + AmountText(m_stmt.credits) + " - debits " + AmountText(m_stmt.debits) + " = "
                + (reached ? AmountText(*reached) : std::string("(out of range)"))
                + ", the closing balance (CLBD) is " + AmountText(*m_stmt.closing));
        }
    }

    XmlStream m_xml;
    // Held by reference, so the sink must outlive the reader; ReadCamt053 keeps the reader only
    // for the length of its call.
    const MovementSink& m_sink;
    std::vector<std::string> m_path;
    std::vector<StatementAccount> m_accounts;
    bool m_inStmt = false;
    bool m_inEntry = false;
    Stmt m_stmt;
    Balance m_balance;
    Entry m_entry;
};

} // namespace

std::vector<StatementAccount> ReadCamt053(
    StatementInput& input, const StatementOptions&, const MovementSink& sink)
{
    input.Rewind();
    return Reader(input, sink).Run();
}

} // namespace vandrel
