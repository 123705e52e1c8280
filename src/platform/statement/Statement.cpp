/*
 * Keeps an account's running figures and messages, and settles how it is shown and matched. Count
 * folds movements one at a time into the totals and the range of days, while Disagree and Warn
 * fill separate lists under the same cap. The free functions need no account: one picks an amount
 * from two columns, the other bounds how many accounts are held.
 */
#include "platform/statement/Statement.h"

#include <cctype>

namespace vandrel {

namespace {

std::string bare(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

} // namespace

void StatementAccount::Count(const Movement& m)
{
    const bool charge = m.amount.value < 0;
    // Subtracting a charge makes the debit total grow: 100 less -12 is 112. The sum is checked
    // before any field changes, so a throw leaves the account as it was.
    const auto sum
        = charge ? Currency::subtract(debitTotal, m.amount) : Currency::add(creditTotal, m.amount);
    if (!sum) {
        throw EStatementError(m.line, "the movements add up to more than an amount can hold");
    }
    (charge ? debitTotal : creditTotal) = *sum;
    ++(charge ? debits : credits);
    if (!first || m.booked < *first) {
        first = m.booked;
    }
    if (!last || m.booked > *last) {
        last = m.booked;
    }
}

namespace {

void say(std::vector<std::string>& said, std::string what, const char* kind)
{
    if (said.size() < StatementAccount::kMostSaid) {
        said.push_back(std::move(what));
    } else if (said.size() == StatementAccount::kMostSaid) {
        // This line becomes entry 21, after which the size matches neither branch and later
        // messages are dropped.
        said.push_back("more " + std::string(kind) + " than these "
            + std::to_string(StatementAccount::kMostSaid) + ", not said one by one");
    }
}

} // namespace

void StatementAccount::Disagree(std::string what)
{
    say(disagreements, std::move(what), "checks failed");
}

void StatementAccount::Warn(std::string what)
{
    say(warnings, std::move(what), "doubts");
}

std::optional<Currency> AmountOfDebitOrCredit(
    std::optional<Currency> debit, std::optional<Currency> credit)
{
    // With 0 and 50 the debit is dropped and the credit of 50 stands; with two zeros the credit's
    // 0 is the amount.
    if (debit && credit && debit->value == 0) {
        debit.reset();
    } else if (debit && credit && credit->value == 0) {
        credit.reset();
    }
    if (debit.has_value() == credit.has_value()) {
        return std::nullopt;
    }
    return debit ? Currency { debit->value < 0 ? debit->value : -debit->value } : *credit;
}

void CheckRoomForAccount(std::size_t accounts, long line)
{
    if (accounts >= kMostStatementAccounts) {
        throw EStatementError(line,
            "more than " + std::to_string(kMostStatementAccounts)
                + " accounts, more than any statement holds");
    }
}

std::string StatementAccount::Name() const
{
    if (iban.empty()) {
        return number.empty() ? std::string("(no account number)") : number;
    }
    std::string grouped;
    for (std::size_t i = 0; i < iban.size(); ++i) {
        grouped += (i > 0 && i % 4 == 0 ? " " : "") + std::string(1, iban[i]);
    }
    return grouped;
}

bool StatementAccount::IsNamed(const std::string& wanted) const
{
    // An empty name is refused below, or it would match an account lacking an IBAN or number. For
    // the IBAN "ES91 2100", both "es91-2100" and "2100" match.
    const std::string w = bare(wanted);
    const std::string i = bare(iban);
    // A domestic account number is an IBAN without its country and check digits.
    return !w.empty() && (w == i || w == bare(number) || (i.size() > 4 && w == i.substr(4)));
}

} // namespace vandrel
