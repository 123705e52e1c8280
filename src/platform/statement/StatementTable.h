#pragma once

// A table of movements as banks lay them out in a spreadsheet, an HTML page
// or a CSV: the header row found by the banks' own column names, then one
// movement a row.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/statement/SheetCells.h"
#include "platform/statement/Statement.h"

namespace vandrel {

/// What a column of a bank's table holds, as its header names it.
enum class ColumnRole {
    Ignored,
    BookingDate, ///< the operation or booking day
    ValueDate,
    Concept,
    Detail, ///< the bank's extra detail, joined after the concept
    Amount, ///< signed
    Debit, ///< charges
    Credit, ///< credits
    Balance,
    Currency,
    State, ///< whether the movement is booked
    Fee, ///< a charge the bank took with the movement, apart from its amount
};

/// The role a header cell names, in Spanish or English, any case, accents
/// and punctuation ignored ("F.Operación", "IMPORTE (€)"); Ignored for a
/// name no bank uses for a movement's column.
ColumnRole RoleOfHeader(std::string_view header);

/// Whether the cells name a date column and an amount column (or a debit
/// and a credit column): the header row of a bank's table.
bool IsStatementHeader(const std::vector<std::string>& cells);

/// Takes rows, finds the header on the first sheet that has one and turns
/// each row under it into a movement. Rows that are no movement (empty, a
/// TOTAL, a note, the header again) are left out and counted; rows whose
/// state says they are not booked too.
class StatementTable : public SheetVisitor {
public:
    /// Where the rows come from, for naming them: a spreadsheet's rows and
    /// lettered columns, an HTML table's rows, a CSV's lines.
    enum class Source {
        Sheet,
        Html,
        Csv,
    };
    StatementTable(const StatementOptions& options, const MovementSink& sink, Source source);

    bool BeginSheet(const std::string& name) override;
    /// Throws EStatementError with the row for a cell that cannot be read.
    void Row(const SheetRow& row) override;
    void EndSheet() override;

    /// Whether a header row has been found.
    bool Found() const { return m_header > 0; }
    /// The account the movements are of, its layout telling the sheet, the
    /// header row, each column's role, the first movements and what was
    /// left out. Throws EStatementError when no sheet has a header row.
    std::vector<StatementAccount> Finish();

private:
    struct Money {
        SheetCell::Kind kind = SheetCell::Kind::Empty;
        double number = 0;
        int decimals = -1;
        std::string text; ///< a text amount, its sign and currency taken off
    };
    struct Pending {
        long row = 0;
        TDateTime booked = 0;
        Money amount;
        Money debit;
        Money credit;
        Money fee;
        std::string text;
    };

    void findHeader(const SheetRow& row);
    /// The column a role takes only once (its first), or nullptr for one
    /// that is chosen among its columns.
    int* columnOf(ColumnRole role);
    std::string columnName(int column) const;
    Money moneyOf(const SheetRow& row, int column);
    void vote(const Money& m, long row);
    std::optional<Currency> amountOf(const Money& m, long row, int column, const char* what);
    void emit(const Pending& p);
    void skip(long row, const std::string& why);
    [[noreturn]] void fail(long row, const std::string& problem) const;
    std::string rowName(long row) const;
    std::string where() const;

    MovementSink m_sink;
    Source m_source;
    FormatSettings m_amounts; ///< what the messages write amounts in
    StatementAccount m_account;
    std::string m_sheet;
    bool m_inSheet = false;
    long m_header = 0; ///< the header's row number; 0 before it is found
    std::vector<std::string> m_headerCells;
    std::vector<ColumnRole> m_roles;
    int m_date = -1;
    int m_amount = -1;
    int m_debit = -1;
    int m_credit = -1;
    int m_state = -1;
    int m_fee = -1;
    int m_currency = -1;
    int m_concept = -1;
    std::vector<int> m_details;
    long m_rowsBefore = 0; ///< rows looked at for a header
    // The decimal mark of the text amounts, told by the values that say it.
    int m_commaVotes = 0;
    int m_pointVotes = 0;
    long m_commaRow = 0;
    long m_pointRow = 0;
    std::optional<char> m_decimal;
    std::vector<Pending> m_waiting; ///< rows whose amounts wait for the mark
    std::string m_undecided; ///< a value either mark reads, for the refusal
    long m_undecidedRow = 0;
    int m_sampled = 0;
    long m_empty = 0;
    std::vector<std::string> m_skipped; ///< rows left out, with why
    long m_skippedCount = 0;
    std::map<std::string, long> m_notBooked; ///< by the state's text
};

} // namespace vandrel
