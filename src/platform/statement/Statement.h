#pragma once

// What a bank's statement says, as the readers hand it over: the accounts it
// covers and their movements, amounts exact, texts in UTF-8.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/locale/Currency.h"
#include "platform/locale/DateTime.h"
#include "platform/locale/Errors.h"
#include "platform/locale/FormatSettings.h"

namespace vandrel {

/// A statement that cannot be read: the line (or record) it stopped at, from
/// 1, and what is wrong there. The message holds both.
class EStatementError : public Exception {
public:
    EStatementError(long line, const std::string& problem)
        : Exception((line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + problem)
        , m_line(line)
    {
    }
    long Line() const { return m_line; }

private:
    long m_line;
};

/// A reading stopped because the user asked it to (Ctrl+C), before the
/// statement's end.
class EStatementInterrupted : public Exception {
public:
    EStatementInterrupted()
        : Exception("interrupted")
    {
    }
};

/// One booked movement of an account.
struct Movement {
    long line = 0; ///< where it begins in the statement, from 1
    TDateTime booked = 0; ///< the booking day
    Currency amount; ///< a charge negative, a credit positive
    std::string text; ///< the most telling description, spaces collapsed
};

/// One account of a statement, with what the statement says of it and what
/// its movements add up to.
struct StatementAccount {
    std::string number; ///< as the statement prints it
    std::string iban; ///< when the statement gives or implies one
    std::string currency;
    std::string holder;
    std::optional<TDateTime> from; ///< the period, as the statement states it
    std::optional<TDateTime> to;
    std::optional<Currency> opening;
    std::optional<Currency> closing;

    // Of the movements read.
    std::uint64_t debits = 0;
    std::uint64_t credits = 0;
    Currency debitTotal; ///< a positive sum
    Currency creditTotal;
    std::optional<TDateTime> first; ///< the earliest and latest booking days
    std::optional<TDateTime> last;

    /// Checks the statement's own figures failed, each with both sides'
    /// figures and where ("record 34: the 33 record counts 4 debits, the 22
    /// records hold 3").
    std::vector<std::string> disagreements;
    /// Doubts that do not stop an import.
    std::vector<std::string> warnings;
    /// How the reader took the file, when that was the user's to say (a
    /// bank CSV's columns and its first rows), for a look before importing.
    std::vector<std::string> layout;

    /// Adds a failed check, or a doubt, to those said: the first
    /// kMostSaid, then one line saying there are more; a file of a million
    /// failing periods does not become a million lines.
    void Disagree(std::string what);
    void Warn(std::string what);
    static constexpr std::size_t kMostSaid = 20;

    /// Counts the movement in (totals, days); throws EStatementError when a
    /// total leaves Currency's range.
    void Count(const Movement& m);
    /// "ES91 2100 ..." or the number, whichever it has.
    std::string Name() const;
    /// Whether `wanted` names this account: its IBAN or number, blanks,
    /// dashes and letter case ignored.
    bool IsNamed(const std::string& wanted) const;
};

/// The most accounts one statement may hold: each is kept while the file
/// is read, and no bank's file comes near it.
constexpr std::size_t kMostStatementAccounts = 1000;

/// A movement's amount from its debit and its credit column: the one of
/// them that holds one, a 0 beside an amount taken for an empty column (many
/// banks write 0,00 in the column a movement does not use). A debit is a
/// charge however it is signed; a credit keeps its sign (a minus among the
/// credits is money taken back). Nothing when both or neither hold one.
std::optional<Currency> AmountOfDebitOrCredit(
    std::optional<Currency> debit, std::optional<Currency> credit);

/// Throws EStatementError at `line` when `accounts` accounts are already
/// held and one more is met.
void CheckRoomForAccount(std::size_t accounts, long line);

/// What a reader is told beyond the bytes.
struct StatementOptions {
    enum class Encoding {
        Auto,
        Utf8,
        Latin1,
        Windows1252,
        Cp850,
    };
    Encoding encoding = Encoding::Auto;
    /// Norma 43 dates written DDMMYY instead of YYMMDD.
    bool dayFirst = false;
    /// QIF's date order when the file's dates leave it open.
    enum class DateOrder {
        Guess,
        Dmy,
        Mdy,
        Ymd,
    };
    DateOrder dateOrder = DateOrder::Guess;
    /// QIF's decimal mark when the file's amounts leave it open ("1.234").
    enum class DecimalMark {
        Guess,
        Comma,
        Point,
    };
    DecimalMark decimalMark = DecimalMark::Guess;
    /// A bank's own CSV: which columns hold what, by header name or by
    /// number from 1.
    struct BankCsv {
        std::string date;
        std::vector<std::string> concepts; ///< joined in this order
        std::string amount; ///< signed; or debit and credit, each positive
        std::string debit;
        std::string credit;
        std::string dateFormat = "dd/mm/yyyy";
        bool decimalComma = false;
        int skip = 0; ///< lines before the header (or the first row)
        char delimiter = 0; ///< 0: ';' when the first line has one, else ','
    };
    BankCsv csv;
    /// The regional settings the readers' messages write amounts in.
    FormatSettings amounts;
};

/// Where a reader hands its movements: the index of the account (in the
/// order the accounts were met) and the movement.
using MovementSink = std::function<void(std::size_t account, const Movement&)>;

} // namespace vandrel
