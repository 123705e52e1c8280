/*
 * Turns the events of an XML stream into movements and account summaries in one pass, keeping no
 * tree. The stack of open element names decides what a text means: a start tag resets the record
 * being filled or takes its currency attribute, an end tag stores the text, and the end of a
 * balance, entry or statement acts on what was gathered. Booked entries go to the sink at once,
 * before their statement's balances are compared, so a mismatch is noted on the account and holds
 * no movement back. A Reader serves one run, as its accounts are moved out at the end.
 */
#include "platform/statement/CamtReader.h"

#include <cstring>

#include "platform/locale/TextRules.h"
#include "platform/statement/StatementText.h"
#include "platform/statement/XmlStream.h"

namespace vandrel {

namespace {

// A prefix that stops before the message number, so every camt message and version passes this
// test. Whether the document is a statement is decided apart from it, by the BkToCstmrStmt element
// that Run looks for.
constexpr const char* kCamtNamespaces = "urn:iso:std:iso:20022:tech:xsd:camt.";

struct Balance {
    std::string code;
    std::string amount;
    std::string currency;
    std::string sign;
    long line = 0;
};

// Texts of one Ntry, kept as written until its end tag. Amount, sign and day are parsed there, so
// an entry that is skipped for its status never fails on them.
struct Entry {
    long line = 0;
    std::string amount;
    std::string currency;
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
    // Both balances stay unset until one with a usable code and currency is met; finishStmt
    // compares nothing unless it has the two.
    std::optional<Currency> opening;
    std::optional<Currency> closing;
    long closingLine = 0;
    Currency debits;
    Currency credits;
    // Index into m_accounts, set by the first call of account(). An index and not a pointer,
    // because the vector may move its elements as it grows.
    std::optional<std::size_t> account;
};

// Takes a date or a date with time: "2024-03-05T23:30:00+01:00" is cut to "2024-03-05". The time
// and its offset are dropped, not applied, so the day is the one the bank wrote.
std::optional<TDateTime> dayOf(const std::string& text)
{
    return FromIsoDate(std::string_view(text).substr(0, 10));
}

class Reader {
public:
    Reader(StatementInput& in, const MovementSink& sink, const FormatSettings& amounts)
        : m_xml(in)
        , m_sink(sink)
        , m_amounts(amounts)
    {
    }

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
                // Has to run before the push: it takes an empty path for the root element, and
                // looks for Envlp among the enclosing elements only.
                checkNamespace();
                m_path.push_back(name);
                camt = camt || name == "BkToCstmrStmt";
                // Runs after the push, as end() runs before the pop, so in both the last name on
                // the path is the element itself and at() can be given a tail that includes it.
                start(name);
            } else {
                end(name);
                m_path.pop_back();
            }
        }
        if (!camt) {
            throw EStatementError(0, "is XML but not a camt.053 statement (no BkToCstmrStmt)");
        }
        if (!m_xml.EncodingNote().empty()) {
            for (StatementAccount& a : m_accounts) {
                a.Warn(m_xml.EncodingNote());
            }
        }
        // The move is written out because a member, unlike a local variable, would be copied on
        // return.
        return std::move(m_accounts);
    }

private:
    // Whether the elements open, innermost last, end with `tail`.
    bool at(std::initializer_list<const char*> tail) const
    {
        // Matching the tail ties a name to its parents: with Stmt/Ntry/NtryDtls/TxDtls/Amt open,
        // the tail Stmt, Ntry, Amt does not match, so the amount of a single transaction cannot
        // replace that of the entry. A path shorter than the tail is no match, which also keeps
        // the iterator below within the vector.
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

    bool inside(const char* name) const
    {
        for (const auto& p : m_path) {
            if (p == name) {
                return true;
            }
        }
        return false;
    }

    // A statement's elements are all of its document's namespace, but for
    // what an envelope of supplementary data holds: an element of another
    // one is not the camt element of its name.
    void checkNamespace()
    {
        const std::string& ns = m_xml.Namespace();
        // The root sets the rule for the rest. A root with no namespace is accepted too, and its
        // descendants must then have none. Envlp itself must still be in the statement's
        // namespace; what it encloses may be in another.
        if (m_path.empty()) {
            if (!ns.empty() && ns.compare(0, std::strlen(kCamtNamespaces), kCamtNamespaces) != 0) {
                throw EStatementError(m_xml.Line(),
                    "the document is of the namespace " + ns + ", not of camt's (" + kCamtNamespaces
                        + "...)");
            }
            m_namespace = ns;
        } else if (ns != m_namespace && !inside("Envlp")) {
            throw EStatementError(m_xml.Line(),
                "<" + m_xml.Name() + "> is of the namespace "
                    + (ns.empty() ? std::string("(none)") : ns) + ", not of the statement's ("
                    + (m_namespace.empty() ? std::string("none") : m_namespace) + ")");
        }
    }

    void start(const std::string& name)
    {
        // A fresh record drops the sums, balances and account index of the statement before, so
        // that each statement is checked on its own figures.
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
        } else if (m_inEntry && at({ "Stmt", "Ntry", "Amt" })) {
            // The currency is an attribute and is taken at the start tag; the amount is text and
            // is complete only at the end tag, where end() or entryPart() stores it.
            m_entry.currency = m_xml.Attribute("Ccy");
        } else if (m_inStmt && at({ "Stmt", "Bal", "Amt" })) {
            m_balance.currency = m_xml.Attribute("Ccy");
        }
    }

    void end(const std::string& name)
    {
        const std::string& text = m_xml.Text();
        if (!m_inStmt) {
            return;
        }
        // While an entry is open its end tags go to entryPart alone, which clears the flag at the
        // end of Ntry. The tests below therefore see just the account, period and balance parts of
        // the statement.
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
        if (at({ "Stmt", "Ntry", "Amt" })) {
            e.amount = text;
        } else if (at({ "Stmt", "Ntry", "CdtDbtInd" })) {
            e.sign = CollapseBlanks(text);
        } else if (at({ "Stmt", "Ntry", "Sts" }) || at({ "Stmt", "Ntry", "Sts", "Cd" })) {
            if (!CollapseBlanks(text).empty()) {
                e.status = CollapseBlanks(text);
            }
        } else if (at({ "Stmt", "Ntry", "BookgDt", "Dt" })
            || at({ "Stmt", "Ntry", "BookgDt", "DtTm" })) {
            e.booked = CollapseBlanks(text);
        } else if (at({ "Stmt", "Ntry", "AddtlNtryInf" })) {
            e.additional = text;
        } else if (name == "Ustrd" && inside("RmtInf")) {
            // An entry may hold several transactions, each with several lines; all are joined into
            // the one text of the movement. Of the party names below, the first that is not empty
            // is kept.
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

    // Makes one signed value of an amount and its indicator: "120.50" with DBIT gives -120.50,
    // with CRDT 120.50. A written minus is refused, since the indicator alone carries the
    // direction and the two could contradict each other. An absent indicator arrives as an empty
    // sign and throws as well.
    static Currency signedAmount(
        const std::string& written, const std::string& sign, long line, const char* what)
    {
        // The schema lets blanks and line breaks stand around a decimal.
        const std::string amount = CollapseBlanks(written);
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

    // Whether an amount is in the account's currency; the first currency
    // met is the account's when the account names none.
    bool inAccountCurrency(const std::string& currency)
    {
        // This question has a side effect, so the order of calls counts: it must come before
        // account(), which copies the currency into a new account. With no currency on the
        // account, a first balance in EUR makes it EUR, and a later entry in USD is then refused.
        // An amount that names no currency passes.
        if (m_stmt.currency.empty()) {
            m_stmt.currency = currency;
        }
        return currency.empty() || currency == m_stmt.currency;
    }

    std::string otherCurrency(const char* what, const std::string& currency) const
    {
        return std::string(what) + " is in " + currency + ", not in the account's currency "
            + m_stmt.currency;
    }

    void balance()
    {
        const Balance& b = m_balance;
        // Other codes return before the currency is looked at, so a balance that is not used can
        // neither set the account's currency nor cause a disagreement.
        if (b.code != "OPBD" && b.code != "PRCD" && b.code != "CLBD") {
            return;
        }
        if (!inAccountCurrency(b.currency)) {
            // A balance that cannot be compared is a check that failed.
            m_accounts[account()].Disagree("line " + std::to_string(b.line) + ": "
                + otherCurrency(("the balance " + b.code).c_str(), b.currency)
                + ", so it is not checked");
            return;
        }
        const Currency amount = signedAmount(b.amount, b.sign, b.line, "the balance");
        if (b.code == "CLBD") {
            m_stmt.closing = amount;
            m_stmt.closingLine = b.line;
        } else if (b.code == "OPBD" || !m_stmt.opening) {
            m_stmt.opening = amount;
        }
    }

    // Finds or creates the account of the current statement and remembers its index. Statements
    // are of one account when both IBAN and number agree; the IBAN stands in for a missing number
    // on both sides of the comparison. The account's own elements must have been read before the
    // first call, as the index is not looked up again within the statement.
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
        CheckRoomForAccount(m_accounts.size(), m_stmt.line);
        m_accounts.push_back(std::move(a));
        m_stmt.account = m_accounts.size() - 1;
        return *m_stmt.account;
    }

    void entry()
    {
        const Entry& e = m_entry;
        // Pending and information-only entries are not booked yet.
        if (!e.status.empty() && e.status != "BOOK") {
            return;
        }
        Movement m;
        m.line = e.line;
        if (!inAccountCurrency(e.currency)) {
            throw EStatementError(
                e.line, otherCurrency("the entry's amount", e.currency) + ", and is not converted");
        }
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
        if (m_sink) {
            m_sink(i, m);
        }
    }

    void finishStmt()
    {
        m_inStmt = false;
        // Creates the account even when the statement had no booked entry, so that an empty period
        // is still reported. The period then only widens: the earliest start and the latest end of
        // the account's statements remain.
        StatementAccount& a = m_accounts[account()];
        const auto from = dayOf(m_stmt.from);
        const auto to = dayOf(m_stmt.to);
        if (from && (!a.from || *from < *a.from)) {
            a.from = from;
        }
        if (to && (!a.to || *to > *a.to)) {
            a.to = to;
        }
        if (!m_stmt.opening || !m_stmt.closing) {
            return;
        }
        // For statements of 100 to 150 and then 150 to 120, the account opens at 100 and closes at
        // 120: the first opening stays, and the closing follows the order in the document. A
        // statement lacking either balance changes neither.
        if (!a.opening) {
            a.opening = m_stmt.opening;
        }
        a.closing = m_stmt.closing;
        // Both steps may leave the range of Currency and then give no value, which is reported as
        // a disagreement like a wrong sum. Opening 1000.00 with credits 250.00 and debits 100.00
        // must close at 1150.00.
        const auto in = Currency::add(*m_stmt.opening, m_stmt.credits);
        const auto reached = in ? Currency::subtract(*in, m_stmt.debits) : std::nullopt;
        if (!reached || !(*reached == *m_stmt.closing)) {
            a.Disagree("line " + std::to_string(m_stmt.closingLine) + ": opening balance "
                + amountText(*m_stmt.opening) + " + credits " + amountText(m_stmt.credits)
                + " - debits " + amountText(m_stmt.debits) + " = "
                + (reached ? amountText(*reached) : std::string("(out of range)"))
                + ", the closing balance (CLBD) is " + amountText(*m_stmt.closing));
        }
    }

    std::string amountText(Currency amount) const
    {
        return FormatAmountText(amount.value, m_amounts, AmountDecimals::Kept);
    }

    XmlStream m_xml;
    // This and the format settings are references to the caller's objects, which must outlive the
    // Reader. ReadCamt053 keeps to that by using it as a temporary within the call.
    const MovementSink& m_sink;
    const FormatSettings& m_amounts;
    std::vector<std::string> m_path;
    std::string m_namespace; ///< the document's
    std::vector<StatementAccount> m_accounts;
    bool m_inStmt = false;
    bool m_inEntry = false;
    Stmt m_stmt;
    Balance m_balance;
    Entry m_entry;
};

} // namespace

std::vector<StatementAccount> ReadCamt053(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink)
{
    input.Rewind();
    return Reader(input, sink, options.amounts).Run();
}

} // namespace vandrel
