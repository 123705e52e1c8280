/*
 * Turns the rows of a sheet, an HTML table or a CSV into the movements of one account. A reader
 * calls BeginSheet, Row for each row, EndSheet, and Finish once at the end. Rows go to findHeader
 * until one names a date and an amount column; after that each row becomes a Pending and then,
 * through emit, a Movement for the sink. Text amounts may leave the decimal mark open, so rows are
 * held in m_waiting until an option or a later amount settles it. A row that cannot be read
 * throws, by which time earlier movements may already have reached the sink.
 */
#include "platform/statement/StatementTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/locale/TextRules.h"
#include "platform/statement/StatementText.h"

namespace vandrel {

namespace {

// How many movements emit writes into the layout, so the user can see how the columns were read.
constexpr int kSampleRows = 3;
// Rows left out beyond this number are still counted, but not listed one by one.
constexpr std::size_t kListedSkips = 10;
/// How far down a sheet its header may stand: title rows, the account's
/// details and a filter's summary come first, never pages of them.
constexpr long kRowsBeforeHeader = 200;

// Accented Latin letters folded to their base letter, "€" to "eur", for
// comparing header names as the banks vary them.
std::string folded(std::string_view text)
{
    // Folding happens on UTF-8 bytes, so an accented letter is a sequence to match, not one char.
    // Capitals need entries of their own, because the ASCII lower-casing below does not reach
    // them.
    struct Fold {
        const char* utf8;
        const char* ascii;
    };
    // clang-format off
    static const Fold kFolds[] = {
        { "á", "a" }, { "à", "a" }, { "ä", "a" }, { "â", "a" }, { "é", "e" }, { "è", "e" },
        { "ë", "e" }, { "ê", "e" }, { "í", "i" }, { "ì", "i" }, { "ï", "i" }, { "î", "i" },
        { "ó", "o" }, { "ò", "o" }, { "ö", "o" }, { "ô", "o" }, { "ú", "u" }, { "ù", "u" },
        { "ü", "u" }, { "û", "u" }, { "ñ", "n" }, { "ç", "c" }, { "Á", "a" }, { "À", "a" },
        { "Ä", "a" }, { "É", "e" }, { "È", "e" }, { "Í", "i" }, { "Ó", "o" }, { "Ò", "o" },
        { "Ö", "o" }, { "Ú", "u" }, { "Ü", "u" }, { "Ñ", "n" }, { "Ç", "c" }, { "º", "o" },
        { "ª", "a" }, { "€", " eur " },
    };
    // clang-format on
    std::string out;
    // ASCII letters are lower-cased and other ASCII signs become blanks, so "F. Valor" ends as "f
    // valor" and "Importe (€)" as "importe eur".
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool alnum
                = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            out += alnum ? static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) : ' ';
            ++i;
            continue;
        }
        bool done = false;
        for (const auto& f : kFolds) {
            const std::string_view u(f.utf8);
            if (text.substr(i, u.size()) == u) {
                out += f.ascii;
                i += u.size();
                done = true;
                break;
            }
        }
        // A sequence that is not in the table gives one blank for each of its bytes, and
        // CollapseBlanks merges them. Stepping at least one byte each time also gets the loop past
        // invalid UTF-8.
        if (!done) {
            out += ' ';
            ++i;
        }
    }
    return CollapseBlanks(out);
}

// A name here must be written as folded() leaves it: lower case, no accents, single blanks. It
// must not end in a digit either, because RoleOfHeader strips trailing digits before it compares,
// and such an entry would never match.
struct Named {
    const char* name; ///< folded
    ColumnRole role;
};
// clang-format off
constexpr Named kHeaderNames[] = {
    { "fecha",                    ColumnRole::BookingDate },
    { "fecha operacion",          ColumnRole::BookingDate },
    { "fecha de operacion",       ColumnRole::BookingDate },
    { "f operacion",              ColumnRole::BookingDate },
    { "f operativa",              ColumnRole::BookingDate },
    { "fecha contable",           ColumnRole::BookingDate },
    { "date",                     ColumnRole::BookingDate },
    { "booking date",             ColumnRole::BookingDate },
    { "completed date",           ColumnRole::BookingDate },
    { "started date",             ColumnRole::BookingDate },
    { "f valor",                  ColumnRole::ValueDate },
    { "fecha valor",              ColumnRole::ValueDate },
    { "value date",               ColumnRole::ValueDate },
    { "concepto",                 ColumnRole::Concept },
    { "movimiento",               ColumnRole::Concept },
    { "descripcion",              ColumnRole::Concept },
    { "description",              ColumnRole::Concept },
    { "beneficiario",             ColumnRole::Concept },
    { "mas datos",                ColumnRole::Detail },
    { "observaciones",            ColumnRole::Detail },
    { "concepto complementario",  ColumnRole::Detail },
    { "referencia de pago",       ColumnRole::Detail },
    { "importe",                  ColumnRole::Amount },
    { "importe eur",              ColumnRole::Amount },
    { "importe euros",            ColumnRole::Amount },
    { "cantidad eur",             ColumnRole::Amount },
    { "cantidad",                 ColumnRole::Amount },
    { "amount",                   ColumnRole::Amount },
    { "cargo",                    ColumnRole::Debit },
    { "cargos",                   ColumnRole::Debit },
    { "gasto",                    ColumnRole::Debit },
    { "debe",                     ColumnRole::Debit },
    { "debit",                    ColumnRole::Debit },
    { "abono",                    ColumnRole::Credit },
    { "abonos",                   ColumnRole::Credit },
    { "ingreso",                  ColumnRole::Credit },
    { "haber",                    ColumnRole::Credit },
    { "credit",                   ColumnRole::Credit },
    { "saldo",                    ColumnRole::Balance },
    { "saldos",                   ColumnRole::Balance },
    { "saldo eur",                ColumnRole::Balance },
    { "disponible",               ColumnRole::Balance },
    { "balance",                  ColumnRole::Balance },
    { "divisa",                   ColumnRole::Currency },
    { "currency",                 ColumnRole::Currency },
    { "moneda",                   ColumnRole::Currency },
    { "state",                    ColumnRole::State },
    { "fee",                      ColumnRole::Fee },
    { "estado",                   ColumnRole::State },
};
// clang-format on

// Among booking columns the one that names the booking outright wins over
// a plain "Fecha"; a transfer's start is the last choice.
int bookingRank(const std::string& name)
{
    // The ranks start at 0 and findHeader starts from -1, so even a lone "Started Date" is taken
    // as the booking column.
    if (name == "started date") {
        return 0;
    }
    if (name == "fecha" || name == "date") {
        return 1;
    }
    return 2;
}

// The concept column, by the banks' habits: "Concepto" over "Movimiento"
// (which BBVA uses for the kind of movement) over a description.
int conceptRank(const std::string& name)
{
    if (name == "concepto") {
        return 3;
    }
    if (name == "movimiento") {
        return 2;
    }
    if (name == "descripcion" || name == "description") {
        return 1;
    }
    // "Beneficiario" ends here: findHeader uses it only while no better concept column has turned
    // up.
    return 0;
}

// The words the layout line shows beside each header cell, so the user can check which column was
// taken for what. Ignored falls through to "not used".
const char* roleName(ColumnRole role)
{
    switch (role) {
    case ColumnRole::BookingDate:
        return "Fecha";
    case ColumnRole::ValueDate:
        return "value date";
    case ColumnRole::Concept:
        return "Concepto";
    case ColumnRole::Detail:
        return "detail joined to Concepto";
    case ColumnRole::Amount:
        return "amount";
    case ColumnRole::Debit:
        return "Debe";
    case ColumnRole::Credit:
        return "Haber";
    case ColumnRole::Balance:
        return "balance (not imported)";
    case ColumnRole::Currency:
        return "currency";
    case ColumnRole::State:
        return "state";
    case ColumnRole::Fee:
        return "fee, taken from the amount";
    case ColumnRole::Ignored:
        break;
    }
    return "not used";
}

// A column of -1, meaning the sheet has none, or one past the end of a short row gives empty text,
// so callers need not check first.
std::string cellText(const SheetRow& row, int column)
{
    if (column < 0 || column >= static_cast<int>(row.cells.size())) {
        return {};
    }
    const SheetCell& c = row.cells[static_cast<std::size_t>(column)];
    if (c.kind == SheetCell::Kind::Text) {
        // A damaged workbook's text may be no UTF-8, whatever the library says.
        return CollapseBlanks(IsValidUtf8(c.text)
                ? c.text
                : TextToUtf8(c.text, StatementOptions::Encoding::Auto,
                    StatementOptions::Encoding::Windows1252));
    }
    if (c.kind == SheetCell::Kind::Date) {
        return ToIsoDate(c.number);
    }
    if (c.kind == SheetCell::Kind::Number) {
        char buffer[64];
        // A cell whose format does not tell its decimals is shown with four, as many as an amount
        // keeps.
        std::snprintf(buffer, sizeof buffer, "%.*f", c.decimals >= 0 ? c.decimals : 4, c.number);
        return buffer;
    }
    return {};
}

std::vector<std::string> rowTexts(const SheetRow& row)
{
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        texts.push_back(cellText(row, static_cast<int>(i)));
    }
    return texts;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits of `text` from `at`, at most `most` of them, as a number.
int digitsAt(std::string_view text, std::size_t& at, std::size_t most, std::size_t& count)
{
    // The caller's `most` is 4 at the highest, so value cannot overflow. at moves past what was
    // read, and count tells a missing number (0 digits) from a written zero.
    int value = 0;
    count = 0;
    while (at < text.size() && count < most && isDigit(text[at])) {
        value = value * 10 + (text[at++] - '0');
        ++count;
    }
    return value;
}

// "dd/mm/yyyy", "dd-mm-yyyy", "dd.mm.yyyy", "yyyy-mm-dd", two-digit years
// with "/", each with a time of day after it that is left out.
std::optional<TDateTime> textDate(std::string_view text)
{
    // The length of the first number decides the order: four digits are a year, one or two a day.
    // "2024-02-03" and "03/02/2024" both give 3 February 2024; month before day is never tried.
    std::size_t at = 0;
    std::size_t n = 0;
    const int first = digitsAt(text, at, 4, n);
    int day = 0;
    int month = 0;
    int year = 0;
    if (n == 4) {
        if (at >= text.size() || (text[at] != '-' && text[at] != '/')) {
            return std::nullopt;
        }
        const char sep = text[at++];
        year = first;
        month = digitsAt(text, at, 2, n);
        // The second separator must equal the first, so "2024-02/03" is no date. The ++ also steps
        // past it to the day.
        if (n == 0 || at >= text.size() || text[at++] != sep) {
            return std::nullopt;
        }
        day = digitsAt(text, at, 2, n);
        if (n == 0) {
            return std::nullopt;
        }
    } else if (n == 1 || n == 2) {
        if (at >= text.size() || (text[at] != '-' && text[at] != '/' && text[at] != '.')) {
            return std::nullopt;
        }
        const char sep = text[at++];
        day = first;
        month = digitsAt(text, at, 2, n);
        if (n == 0 || at >= text.size() || text[at++] != sep) {
            return std::nullopt;
        }
        year = digitsAt(text, at, 4, n);
        // Two digits are a year of this century: "03/02/24" is 2024. A year of one or three digits
        // is refused.
        if (n == 2) {
            year += 2000;
        } else if (n != 4) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // What follows the day must be a time, or the text is no date. Only the hour and its colon are
    // checked; the rest is not read, which lets seconds, a zone or an "h" follow.
    if (at < text.size()) {
        // A time of day: "10:15", "10:15:22", "T10:15:22Z", "08:12h".
        const char c = text[at];
        if (c != ' ' && c != 'T') {
            return std::nullopt;
        }
        ++at;
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        std::size_t hourDigits = 0;
        digitsAt(text, at, 2, hourDigits);
        if (hourDigits == 0 || at >= text.size() || text[at] != ':') {
            return std::nullopt;
        }
    }
    // Digits in the right places may still name no day, such as 31/02/2024. The nullopt lets Row
    // report that through looksLikeDate.
    if (!IsValidDate(year, month, day)) {
        return std::nullopt;
    }
    return EncodeDate(year, month, day);
}

// Digits and date separators only: a date that is wrong, not a note.
bool looksLikeDate(std::string_view text)
{
    // Row asks this only after textDate has failed. "31/02/2024" gives true and stops the import,
    // while "TOTAL" gives false and the row is left out. A text without a digit, an empty one
    // included, is no date.
    bool digit = false;
    for (char c : text) {
        if (isDigit(c)) {
            digit = true;
        } else if (c != '/' && c != '-' && c != '.' && c != ' ' && c != ':') {
            return false;
        }
    }
    return digit;
}

// An amount's text with what is not the number taken off: blanks, "EUR",
// "€", and U+2212 or a trailing minus made a leading '-'.
std::string bareAmount(std::string_view text)
{
    // The sign is remembered and put in front at the end, so "1.234,56-" becomes "-1.234,56". A
    // text with nothing but a sign or a currency comes back empty, which moneyOf takes as no
    // amount.
    std::string t;
    bool negative = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.substr(0, 3) == "\xE2\x88\x92") { // U+2212 MINUS SIGN
            negative = true;
            i += 3;
        } else if (rest.substr(0, 3) == "\xE2\x82\xAC" // €
            || rest.substr(0, 3) == "EUR" || rest.substr(0, 3) == "eur") {
            i += 3;
        } else if (rest.substr(0, 2) == "\xC2\xA0") {
            i += 2;
        } else if (text[i] == ' ' || text[i] == '\t') {
            // Blanks are dropped inside the number as well, so "1 234,56" becomes "1234,56".
            ++i;
        } else if (text[i] == '-' && (t.empty() || i + 1 == text.size())) {
            negative = true;
            ++i;
        } else {
            t += text[i++];
        }
    }
    return negative && !t.empty() ? "-" + t : t;
}

// What a text amount says of the decimal mark: ',' or '.', or 0 when it
// reads either way ("1.234") or has no mark at all.
char markOf(std::string_view t)
{
    // With both marks present the later one is the decimal: "1.234,56" says ',' and "1,234.56"
    // says '.'.
    const std::size_t comma = t.rfind(',');
    const std::size_t point = t.rfind('.');
    if (comma != std::string_view::npos && point != std::string_view::npos) {
        return comma > point ? ',' : '.';
    }
    const std::size_t at = comma != std::string_view::npos ? comma : point;
    if (at == std::string_view::npos) {
        return 0;
    }
    const char mark = t[at];
    // at is the last place of the mark, so an earlier one means a repeat: "1.234.567" groups with
    // points, and the decimal mark must be the comma.
    if (t.find(mark) != at) {
        // Written more than once: it groups thousands.
        return mark == ',' ? '.' : ',';
    }
    // One mark followed by three digits may group or divide, so "1.234" gives 0, while "12.5" and
    // "12.50" give '.'.
    const std::size_t after = t.size() - at - 1;
    return after == 3 ? '\0' : mark;
}

// Blanks go first, since an account number is often printed in groups of four. The text around it
// does not matter: each "ES" is tried in turn, and only one followed by exactly 22 digits counts,
// so a longer run of digits is not cut down to fit. Empty when there is none.
std::string iban(const std::string& text)
{
    std::string bare;
    for (char c : text) {
        if (c != ' ') {
            bare += c;
        }
    }
    for (std::size_t at = bare.find("ES"); at != std::string::npos; at = bare.find("ES", at + 1)) {
        std::size_t n = 0;
        while (at + 2 + n < bare.size() && isDigit(bare[at + 2 + n])) {
            ++n;
        }
        if (n == 22) {
            return bare.substr(at, 24);
        }
    }
    return {};
}

} // namespace

// The header is folded, trailing digits and blanks are taken off, and the rest must equal a listed
// name in full; a name that merely contains one is Ignored.
ColumnRole RoleOfHeader(std::string_view header)
{
    std::string name = folded(header);
    // "Concepto complementario 3", "Referencia 1": numbered columns of one kind.
    while (!name.empty() && (isDigit(name.back()) || name.back() == ' ')) {
        name.pop_back();
    }
    for (const auto& n : kHeaderNames) {
        if (name == n.name) {
            return n.role;
        }
    }
    return ColumnRole::Ignored;
}

// A row is a header when it names a date and either an amount or both a debit and a credit:
// "Fecha, Debe" alone is not enough. DetectStatementFormat uses the same test for CSV, so a CSV it
// recognises has a header that this rule accepts.
bool IsStatementHeader(const std::vector<std::string>& cells)
{
    bool date = false;
    bool amount = false;
    bool debit = false;
    bool credit = false;
    for (const auto& c : cells) {
        switch (RoleOfHeader(c)) {
        case ColumnRole::BookingDate:
        case ColumnRole::ValueDate:
            date = true;
            break;
        case ColumnRole::Amount:
            amount = true;
            break;
        case ColumnRole::Debit:
            debit = true;
            break;
        case ColumnRole::Credit:
            credit = true;
            break;
        default:
            break;
        }
    }
    return date && (amount || (debit && credit));
}

StatementTable::StatementTable(
    const StatementOptions& options, const MovementSink& sink, Source source)
    : m_sink(sink)
    , m_source(source)
    , m_amounts(options.amounts)
{
    // With neither option set m_decimal stays empty, and Row settles it from the amounts
    // themselves.
    if (options.csv.decimalComma || options.decimalMark == StatementOptions::DecimalMark::Comma) {
        m_decimal = ',';
    } else if (options.decimalMark == StatementOptions::DecimalMark::Point) {
        m_decimal = '.';
    }
}

// False once a header has been found: the movements come from one sheet, and those after it are
// not read. The count of rows before the header starts anew on each sheet.
bool StatementTable::BeginSheet(const std::string& name)
{
    if (Found()) {
        return false;
    }
    m_sheet = name;
    m_inSheet = true;
    m_rowsBefore = 0;
    return true;
}

void StatementTable::EndSheet()
{
    m_inSheet = false;
}

std::string StatementTable::columnName(int column) const
{
    if (m_source != Source::Sheet) {
        return "column " + std::to_string(column + 1);
    }
    std::string letters;
    // Spreadsheet letters have no zero, hence the n - 1 in both places. Column 25 gives Z; column
    // 26 starts with n = 27, gives A, leaves n = 1 and gives A again: AA.
    for (int n = column + 1; n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return "column " + letters;
}

// The roles that take a single column with no ranking between names. For the others findHeader has
// rules of its own, and nullptr sends it to them.
int* StatementTable::columnOf(ColumnRole role)
{
    switch (role) {
    case ColumnRole::Amount:
        return &m_amount;
    case ColumnRole::Debit:
        return &m_debit;
    case ColumnRole::Credit:
        return &m_credit;
    case ColumnRole::State:
        return &m_state;
    case ColumnRole::Fee:
        return &m_fee;
    case ColumnRole::Currency:
        return &m_currency;
    default:
        return nullptr;
    }
}

// Looks at one row before the header: picks up the account number and, if the row is the header,
// gives each column its role. m_roles only feeds the layout line; the reading goes by m_date,
// m_amount and the other column numbers, so the two must be changed together.
void StatementTable::findHeader(const SheetRow& row)
{
    const std::vector<std::string> texts = rowTexts(row);
    // The count goes up before the test, so the 200th row may still be the header and the 201st is
    // passed over, its account number included.
    if (++m_rowsBefore > kRowsBeforeHeader) {
        return;
    }
    // Done before the header test, because banks print the account above the table. The first
    // number found stays.
    if (m_account.iban.empty()) {
        for (const auto& t : texts) {
            if (const std::string found = iban(t); !found.empty()) {
                m_account.iban = found;
                break;
            }
        }
    }
    if (!IsStatementHeader(texts)) {
        return;
    }
    m_header = row.number;
    m_headerCells = texts;
    m_roles.assign(texts.size(), ColumnRole::Ignored);
    int dateRank = -1;
    int valueDate = -1;
    int conceptBest = 0;
    std::vector<int> descriptions;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const int c = static_cast<int>(i);
        const ColumnRole role = RoleOfHeader(texts[i]);
        const std::string name = folded(texts[i]);
        if (int* slot = columnOf(role)) {
            // A name said twice: the first column is the one.
            if (*slot < 0) {
                *slot = c;
                // Set only for the column that was taken; a repeated one keeps Ignored and shows
                // as "not used".
                m_roles[i] = role;
            }
            continue;
        }
        switch (role) {
        case ColumnRole::BookingDate:
            // Strictly greater, so of two columns with the same rank the first stays. For "Started
            // Date, Completed Date" the ranks are 0 and 2: the second takes over and the first
            // goes back to Ignored.
            if (bookingRank(name) > dateRank) {
                if (m_date >= 0) {
                    m_roles[static_cast<std::size_t>(m_date)] = ColumnRole::Ignored;
                }
                dateRank = bookingRank(name);
                m_date = c;
                m_roles[i] = role;
            }
            break;
        case ColumnRole::ValueDate:
            if (valueDate < 0) {
                valueDate = c;
                m_roles[i] = role;
            }
            break;
        case ColumnRole::Concept:
            // Remembered even when the column becomes the concept for now, since a "Concepto"
            // further right turns it into a detail.
            if (name == "descripcion" || name == "description") {
                descriptions.push_back(c);
            }
            if (conceptRank(name) > conceptBest) {
                if (m_concept >= 0) {
                    m_roles[static_cast<std::size_t>(m_concept)] = ColumnRole::Ignored;
                }
                conceptBest = conceptRank(name);
                m_concept = c;
                // Rank 0 never beats the starting conceptBest of 0, so this branch lets
                // "Beneficiario" serve until a ranked name replaces it.
                m_roles[i] = role;
            } else if (conceptBest == 0) {
                conceptBest = conceptRank(name);
                m_concept = c;
                m_roles[i] = role;
            }
            break;
        case ColumnRole::Detail:
            m_details.push_back(c);
            m_roles[i] = role;
            break;
        case ColumnRole::Balance: {
            // Balances are not imported; the role is given to the first such column only for the
            // layout line.
            bool had = false;
            for (auto r : m_roles) {
                had = had || r == ColumnRole::Balance;
            }
            if (!had) {
                m_roles[i] = role;
            }
            break;
        }
        default:
            break;
        }
    }
    if (m_date < 0) {
        // Only a value date: that is the day the bank gives.
        m_date = valueDate;
        // valueDate is at least 0 here: IsStatementHeader asked for a date column, and a booking
        // column would have set m_date.
        m_roles[static_cast<std::size_t>(valueDate)] = ColumnRole::BookingDate;
    }
    // A signed amount column makes debit and credit needless. Setting them to -1 makes moneyOf
    // give nothing for them, so a row whose amount cell is empty is refused by Row even if a debit
    // is filled in.
    if (m_amount >= 0) {
        if (m_debit >= 0) {
            m_roles[static_cast<std::size_t>(m_debit)] = ColumnRole::Ignored;
        }
        if (m_credit >= 0) {
            m_roles[static_cast<std::size_t>(m_credit)] = ColumnRole::Ignored;
        }
        m_debit = m_credit = -1;
    }
    // A description beside "Concepto" is the bank's detail of it.
    if (m_concept >= 0 && folded(texts[static_cast<std::size_t>(m_concept)]) == "concepto") {
        for (int d : descriptions) {
            m_details.push_back(d);
            m_roles[static_cast<std::size_t>(d)] = ColumnRole::Detail;
        }
        // Details join the concept in the order of the sheet's columns, not in the order they were
        // recognised.
        std::sort(m_details.begin(), m_details.end());
    }

    // One line for the user, in the form: sheet 'Movimientos', header in row 5: column A 'Fecha'
    // Fecha, column B 'Importe' amount.
    std::string mapping = where() + "header in " + rowName(row.number) + ":";
    bool any = false;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].empty()) {
            continue;
        }
        mapping += std::string(any ? "," : "") + " " + columnName(static_cast<int>(i)) + " '"
            + texts[i] + "' " + roleName(m_roles[i]);
        any = true;
    }
    m_account.layout.push_back(mapping);
}

// Takes the cell as it is, without reading a text amount yet, because the decimal mark may not be
// known until later rows. emit turns the result into a Currency through amountOf.
StatementTable::Money StatementTable::moneyOf(const SheetRow& row, int column)
{
    Money m;
    if (column < 0 || column >= static_cast<int>(row.cells.size())) {
        return m;
    }
    const SheetCell& c = row.cells[static_cast<std::size_t>(column)];
    if (c.kind == SheetCell::Kind::Number) {
        m.kind = c.kind;
        m.number = c.number;
        m.decimals = c.decimals;
    } else if (c.kind == SheetCell::Kind::Text) {
        m.text = bareAmount(c.text);
        // A text that held only blanks, a sign or a currency counts as an empty cell.
        if (!m.text.empty()) {
            m.kind = SheetCell::Kind::Text;
        }
    } else if (c.kind == SheetCell::Kind::Date) {
        // A date cell's number counts days, so reading it as money would give a plausible but
        // false amount; the row is refused instead.
        fail(row.number,
            columnName(column) + ": a date (" + ToIsoDate(c.number) + ") where an amount belongs");
    }
    return m;
}

// Collects what text amounts say of the decimal mark. Number cells have no mark and no vote. The
// first row to vote for each mark is kept for the message about mixed marks, and the first text
// that reads either way for the message in Finish.
void StatementTable::vote(const Money& m, long row)
{
    if (m.kind != SheetCell::Kind::Text) {
        return;
    }
    const char mark = markOf(m.text);
    if (mark == ',') {
        m_commaRow = m_commaVotes++ == 0 ? row : m_commaRow;
    } else if (mark == '.') {
        m_pointRow = m_pointVotes++ == 0 ? row : m_pointRow;
    } else if (m_undecided.empty()
        && (m.text.find(',') != std::string::npos || m.text.find('.') != std::string::npos)) {
        m_undecided = m.text;
    }
}

// nullopt means only an empty cell; a value that cannot be an amount throws. emit relies on this
// when it takes the amount without a check.
std::optional<Currency> StatementTable::amountOf(
    const Money& m, long row, int column, const char* what)
{
    const std::string where = columnName(column) + " (" + what + ")";
    if (m.kind == SheetCell::Kind::Empty) {
        return std::nullopt;
    }
    if (m.kind == SheetCell::Kind::Number) {
        // Currency counts ten-thousandths in 64 bits: 9.0e14 becomes 9.0e18, just under the limit
        // of about 9.22e18. The test comes first because rounding a larger or non-finite number to
        // an integer would be undefined.
        if (!std::isfinite(m.number) || std::fabs(m.number) >= 9.0e14) {
            fail(row, where + ": the number is too large for an amount");
        }
        // The cent the cell shows is the bank's amount.
        if (m.decimals >= 0 && m.decimals <= 4) {
            // With two decimals 10.126 is shown as 10.13: it scales to 1012.6, rounds to 1013, and
            // times 100 gives 101300 ten-thousandths.
            const double scale = std::pow(10.0, m.decimals);
            const auto shown = static_cast<std::int64_t>(std::llround(m.number * scale));
            return Currency { shown * static_cast<std::int64_t>(Currency::scale / scale) };
        }
        // Without a format that says (an xls cell: libfreexl tells none), a
        // value a hair from a cent is that cent, as 0.1 + 0.2 is 0.30; any
        // other must fit Currency's four decimals.
        const double cents = std::round(m.number * 100);
        // 0.1 + 0.2 is 0.30000000000000004, which lies within the tolerance of 30 cents and gives
        // 3000 units. The second term grows with the number and takes over above about 1.1
        // million, where doubles lie too far apart for a fixed 1e-9.
        if (std::fabs(m.number - cents / 100)
            <= std::max(1e-9, std::fabs(m.number) * 4 * std::numeric_limits<double>::epsilon())) {
            return Currency { static_cast<std::int64_t>(cents) * 100 };
        }
        const double units = m.number * Currency::scale;
        const double whole = std::round(units);
        // 1.2345 gives 12345 units and is kept; 1.23456 gives 12345.6, which is 0.4 from a whole
        // unit, and is refused rather than rounded.
        if (std::fabs(units - whole) > 1e-6 * std::max(1.0, std::fabs(whole) * 1e-9)) {
            char shown[64];
            std::snprintf(shown, sizeof shown, "%.10g", m.number);
            fail(row, where + ": " + shown + " has more decimals than an amount keeps (four)");
        }
        return Currency { static_cast<std::int64_t>(whole) };
    }
    // Without a known mark only amounts with neither comma nor point get here, since Row holds the
    // others back; they read the same either way, so '.' will do.
    const char decimal = m_decimal.value_or('.');
    std::string problem;
    const auto a = ParseDecimalAmount(m.text, decimal, decimal == ',' ? '.' : ',', problem);
    if (!a) {
        fail(row, where + ": " + problem);
    }
    return a;
}

std::string StatementTable::where() const
{
    if (m_sheet.empty()) {
        return {};
    }
    // An HTML table's name is shown as it stands; a sheet's is put in quotes after the word
    // "sheet".
    return (m_source == Source::Html ? m_sheet : "sheet '" + m_sheet + "'") + ", ";
}

std::string StatementTable::rowName(long row) const
{
    const char* word = m_source == Source::Csv ? "line " : "row ";
    return word + std::to_string(row);
}

void StatementTable::fail(long row, const std::string& problem) const
{
    // The row goes into the message with the sheet's name, and the error's line stays 0: a row of
    // a sheet is no line of the file.
    throw EStatementError(0, where() + rowName(row) + ": " + problem);
}

// For rows left out without stopping the import; Finish reports them in the layout.
void StatementTable::skip(long row, const std::string& why)
{
    ++m_skippedCount;
    if (m_skipped.size() < kListedSkips) {
        m_skipped.push_back(rowName(row) + " (" + why + ")");
    }
}

// Handles one row in a fixed order: empty rows, the state, the date, the currency, the amounts,
// then the decimal mark. A row left out at an early step has no say in the later ones, so a TOTAL
// line does not vote on the mark.
void StatementTable::Row(const SheetRow& row)
{
    if (!m_inSheet) {
        return;
    }
    if (!Found()) {
        findHeader(row);
        return;
    }
    bool empty = true;
    for (const auto& c : row.cells) {
        if (c.kind != SheetCell::Kind::Empty
            && (c.kind != SheetCell::Kind::Text || !CollapseBlanks(c.text).empty())) {
            empty = false;
            break;
        }
    }
    if (empty) {
        ++m_empty;
        return;
    }
    // Done before the date and amounts are read, so a pending row that lacks them cannot stop the
    // import. An empty state counts as booked.
    if (m_state >= 0) {
        const std::string state = cellText(row, m_state);
        const std::string f = folded(state);
        if (!f.empty() && f != "completed" && f != "completado" && f != "completada"
            && f != "booked" && f != "contabilizado") {
            // Counted per state as well as skipped: Finish warns of these, because they are real
            // movements that the account does not show yet.
            ++m_notBooked[state];
            skip(row.number, "state " + state);
            return;
        }
    }
    const SheetCell none;
    // A row may be shorter than the header; its missing date cell then stands as empty. m_date
    // itself is at least 0 once a header is found.
    const SheetCell& day = m_date < static_cast<int>(row.cells.size())
        ? row.cells[static_cast<std::size_t>(m_date)]
        : none;
    Pending p;
    p.row = row.number;
    if (day.kind == SheetCell::Kind::Date) {
        p.booked = DateOf(day.number);
    } else {
        const std::string text = cellText(row, m_date);
        if (const auto d = textDate(text)) {
            // Text cells are read as dates too, since many exports write the day as text.
            p.booked = *d;
        } else if (day.kind == SheetCell::Kind::Number) {
            // A plain number could be a day count or a shifted column, so the row is refused
            // rather than read as either.
            fail(row.number, columnName(m_date) + ": the number " + text + " where a date belongs");
        } else if (looksLikeDate(text)) {
            fail(row.number, columnName(m_date) + ": '" + text + "' is not a day");
        } else {
            // A TOTAL, a note, the header repeated: no movement.
            std::string first;
            // The first cell with text is quoted, cut to 40 bytes, so the user can recognise the
            // row that was left out.
            for (const auto& t : rowTexts(row)) {
                if (!t.empty()) {
                    first = t;
                    break;
                }
            }
            skip(row.number, "no date; '" + first.substr(0, 40) + "'");
            return;
        }
    }
    if (m_currency >= 0) {
        const std::string currency = cellText(row, m_currency);
        if (!currency.empty()) {
            // The first movement that names a currency sets it for the statement. Later ones must
            // match it letter for letter; an empty cell is accepted.
            if (m_account.currency.empty()) {
                m_account.currency = currency;
            } else if (currency != m_account.currency) {
                fail(row.number,
                    columnName(m_currency) + ": a movement in " + currency + " in a statement in "
                        + m_account.currency + "; one currency a statement");
            }
        }
    }
    p.amount = moneyOf(row, m_amount);
    p.debit = moneyOf(row, m_debit);
    p.credit = moneyOf(row, m_credit);
    p.fee = moneyOf(row, m_fee);
    // The fee does not count here: a row with a date and only a fee is refused too.
    if (p.amount.kind == SheetCell::Kind::Empty && p.debit.kind == SheetCell::Kind::Empty
        && p.credit.kind == SheetCell::Kind::Empty) {
        fail(row.number, "a day but no amount");
    }
    std::string text = cellText(row, m_concept);
    for (int d : m_details) {
        text = JoinTexts({ text, cellText(row, d) });
    }
    p.text = std::move(text);
    vote(p.amount, row.number);
    vote(p.debit, row.number);
    vote(p.credit, row.number);
    vote(p.fee, row.number);
    // Votes add up over all rows read so far, so the conflict may be with a much earlier row. Both
    // are named, the first for each mark.
    if (m_commaVotes > 0 && m_pointVotes > 0) {
        fail(row.number,
            "the amounts mix a decimal comma (" + rowName(m_commaRow) + ") and a decimal point ("
                + rowName(m_pointRow) + ")");
    }
    // Set once: a mark given by an option is never replaced by what the amounts say.
    if (!m_decimal && (m_commaVotes > 0 || m_pointVotes > 0)) {
        m_decimal = m_commaVotes > 0 ? ',' : '.';
    }
    auto marked = [](const Money& m) {
        return m.kind == SheetCell::Kind::Text && m.text.find_first_of(",.") != std::string::npos;
    };
    const bool needsMark = marked(p.amount) || marked(p.debit) || marked(p.credit) || marked(p.fee);
    // After the first held row the following ones wait too, even those without a mark, so the sink
    // gets movements in sheet order. With "1.234", "50" and "12,30" the first two wait; the third
    // votes for the comma, and all three go out, the first as 1234.
    if (!m_decimal && (needsMark || !m_waiting.empty())) {
        // Bounds the memory that held rows can take when no amount ever settles the mark.
        if (m_waiting.size() >= static_cast<std::size_t>(kMostSheetRows)) {
            fail(row.number, "more rows than a sheet may hold");
        }
        // The first row held is the one whose amount was put in m_undecided, so Finish can name
        // both together.
        if (m_undecidedRow == 0 && !m_undecided.empty()) {
            m_undecidedRow = row.number;
        }
        m_waiting.push_back(std::move(p));
        return;
    }
    // The mark is known by now, or nothing was waiting. The held rows go first, as they stand
    // above this one.
    for (const auto& w : m_waiting) {
        emit(w);
    }
    m_waiting.clear();
    emit(p);
}

// Makes the movement from a row whose decimal mark is settled or not needed, and hands it on.
// Amounts in text are parsed only here, so a malformed one in a held row is reported when the row
// is released.
void StatementTable::emit(const Pending& p)
{
    Movement m;
    m.line = p.row;
    m.booked = p.booked;
    m.text = p.text;
    if (m_amount >= 0) {
        // Cannot be empty: with an amount column the debit and credit columns are -1, so Row has
        // already refused a row with no amount.
        m.amount = *amountOf(p.amount, p.row, m_amount, "amount");
    } else {
        const auto amount = AmountOfDebitOrCredit(amountOf(p.debit, p.row, m_debit, "Debe"),
            amountOf(p.credit, p.row, m_credit, "Haber"));
        if (!amount) {
            throw EStatementError(
                p.row, "the row needs an amount in exactly one of its debit and credit columns");
        }
        m.amount = *amount;
    }
    // A fee is charged apart from the amount (Revolut's "Fee"): the account
    // moves by both.
    if (const auto fee = amountOf(p.fee, p.row, m_fee, "fee"); fee && fee->value != 0) {
        // The fee's size is subtracted whatever its sign, since banks write it either way: an
        // amount of -10 with a fee of 1 or -1 gives -11, and 100 with a fee of 0.50 gives 99.50.
        const auto net
            = Currency::subtract(m.amount, Currency { fee->value < 0 ? -fee->value : fee->value });
        if (!net) {
            fail(p.row, "the amount less its fee is more than an amount holds");
        }
        m.amount = *net;
    }
    if (m_sampled < kSampleRows) {
        // As the entry it becomes: a charge in Debe, a credit in Haber.
        ++m_sampled;
        // The layout shows the size of the amount, because the words Debe and Haber already carry
        // its sign. The fee has been taken off by then.
        const Currency magnitude { m.amount.value < 0 ? -m.amount.value : m.amount.value };
        m_account.layout.push_back(rowName(p.row) + ": " + ToIsoDate(m.booked)
            + (m.amount.value < 0 ? "  Debe " : "  Haber ") + AmountText(magnitude) + "  "
            + m.text);
    }
    m_account.Count(m);
    if (m_sink) {
        m_sink(0, m);
    }
}

// Closes the reading and gives the one account. It moves m_account out, so it must be the last
// call and be made once.
std::vector<StatementAccount> StatementTable::Finish()
{
    if (!Found()) {
        throw EStatementError(0,
            "has no header row naming a date and an amount column (such as Fecha and Importe) "
            "in its first rows");
    }
    if (!m_waiting.empty()) {
        // Every amount reads with either mark ("1.234"): the column never said.
        std::string problem;
        // Reads the first undecided amount both ways for the message: "1.234" is 1234 with a
        // decimal comma and 1.234 with a decimal point. A reading that fails shows as "?".
        const auto comma = ParseDecimalAmount(m_undecided, ',', '.', problem);
        const auto point = ParseDecimalAmount(m_undecided, '.', ',', problem);
        auto shown = [&](const std::optional<Currency>& a) {
            return a ? FormatAmountText(a->value, m_amounts, AmountDecimals::Kept)
                     : std::string("?");
        };
        // fail throws, so the lines below run only when no row is left waiting.
        fail(m_undecidedRow,
            "'" + m_undecided + "' reads as " + shown(comma) + " or as " + shown(point)
                + " and no amount tells the decimal mark; --decimal-comma reads it as the first, "
                  "--decimal-point as the second");
    }
    if (m_empty > 0) {
        m_account.layout.push_back(
            "left out " + std::to_string(m_empty) + (m_empty == 1 ? " empty row" : " empty rows"));
    }
    if (m_skippedCount > 0) {
        std::string listed;
        // Lists the first ten at most; a closing ellipsis shows that more were counted than
        // listed.
        for (const auto& s : m_skipped) {
            listed += (listed.empty() ? "" : ", ") + s;
        }
        m_account.layout.push_back("left out " + std::to_string(m_skippedCount)
            + (m_skippedCount == 1 ? " row that is no movement: " : " rows that are no movements: ")
            + listed + (m_skippedCount > static_cast<long>(m_skipped.size()) ? ", …" : ""));
    }
    // These rows are also in the list of rows left out; the warning adds how many there are for
    // each state.
    for (const auto& [state, count] : m_notBooked) {
        m_account.warnings.push_back(std::to_string(count) + (count == 1 ? " row" : " rows")
            + " in state " + state + " not booked, left out");
    }
    return { std::move(m_account) };
}

} // namespace vandrel
