/*
 * Reads the cash and bank sections of a QIF file, which says neither the order of its dates nor
 * its decimal mark. The Scanner therefore goes through the input twice. The first pass only
 * gathers evidence from the records: which date orders fit, where two of them disagree, and which
 * marks the amounts show. ReadQif then settles on one order and one mark, or throws if the file
 * leaves the choice open, and the second pass converts the records and calls the sink. A file
 * refused for its ambiguity has thus sent no movement.
 */
#include "platform/statement/QifReader.h"

#include <array>
#include <cctype>

#include "platform/locale/TextRules.h"
#include "platform/statement/StatementText.h"

namespace vandrel {

namespace {

constexpr std::size_t kLongestLine = 1 << 16;
constexpr std::size_t kLargestRecord = 1 << 20;

using Order = StatementOptions::DateOrder;
// The place in this array is the index shared by kOrderNames, fits, firstMisfit and read; a change
// of order here must be made in kOrderNames too.
constexpr std::array<Order, 3> kOrders = { Order::Dmy, Order::Mdy, Order::Ymd };
constexpr std::array<const char*, 3> kOrderNames = { "dmy", "mdy", "ymd" };
// The three ways to take two orders, as indexes into kOrders.
constexpr std::array<std::pair<std::size_t, std::size_t>, 3> kOrderPairs = { {
    { 0, 1 },
    { 0, 2 },
    { 1, 2 },
} };

// A date that two orders both read, as different days.
struct Differing {
    std::string date;
    long line = 0; ///< 0: none met
};

// A QIF date's three numbers as written ("1/25'10", "25.01.2010", "2010-01-25").
struct DateText {
    std::array<int, 3> n {};
    // How many digits each number was written with, which its value does not tell: "10" may be a
    // short year, "0010" is not.
    std::array<int, 3> digits {};
    bool apostrophe = false; ///< Quicken's mark of a year in the 2000s
};

// "1/25'10" gives the numbers 1, 25, 10, the digit counts 1, 2, 2 and the apostrophe. Separators
// in a row count as one, so "1/ 5' 7" has three numbers as well. Any other character, or a count
// of numbers other than three, gives nullopt.
std::optional<DateText> splitDate(std::string_view text)
{
    DateText d;
    int part = 0;
    bool inNumber = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (!inNumber && part == 3) {
                return std::nullopt;
            }
            if (!inNumber) {
                inNumber = true;
                ++part;
            }
            // Five digits in a row are no part of a date; "20100125" is refused here, and the int
            // cannot overflow.
            if (++d.digits[part - 1] > 4) {
                return std::nullopt;
            }
            d.n[part - 1] = d.n[part - 1] * 10 + (c - '0');
        } else if (c == '/' || c == '-' || c == '.' || c == '\'' || c == ' ') {
            if (c == '\'') {
                d.apostrophe = true;
            }
            inNumber = false;
        } else {
            return std::nullopt;
        }
    }
    return part == 3 ? std::optional<DateText>(d) : std::nullopt;
}

// Reads the three numbers in one order, or gives nullopt when they make no day in it, which is how
// ReadQif rules orders out. "1/25/2010" fails as dmy, there being no month 25, and as ymd, its
// first number having one digit, and is 25 January as mdy.
std::optional<TDateTime> dateIn(const DateText& d, Order order)
{
    int year = 0;
    int month = 0;
    int day = 0;
    int yearDigits = 0;
    if (order == Order::Ymd) {
        // Quicken's apostrophe stands before a year that comes last.
        if ((d.digits[0] != 4 && d.digits[0] != 2) || d.digits[1] > 2 || d.digits[2] > 2
            || d.apostrophe) {
            return std::nullopt;
        }
        year = d.n[0];
        month = d.n[1];
        day = d.n[2];
        yearDigits = d.digits[0];
    } else {
        if (d.digits[0] > 2 || d.digits[1] > 2) {
            return std::nullopt;
        }
        day = order == Order::Dmy ? d.n[0] : d.n[1];
        month = order == Order::Dmy ? d.n[1] : d.n[0];
        year = d.n[2];
        yearDigits = d.digits[2];
    }
    // Without the apostrophe 49 becomes 2049 and 50 becomes 1950; with it 50 becomes 2050. A year
    // of three digits is refused.
    if (yearDigits <= 2) {
        // Two digits: the 2000s after Quicken's apostrophe, else the nearer century.
        year += d.apostrophe || year < 50 ? 2000 : 1900;
    } else if (yearDigits != 4) {
        return std::nullopt;
    }
    if (!IsValidDate(year, month, day)) {
        return std::nullopt;
    }
    return EncodeDate(year, month, day);
}

// Compares the whole name without regard to case. Sections of other types are passed over by the
// Scanner.
bool cashType(std::string_view type)
{
    for (const char* t : { "Bank", "Cash", "CCard", "Oth A", "Oth L" }) {
        std::string_view name = t;
        if (type.size() == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < name.size(); ++i) {
                same = same
                    && std::tolower(static_cast<unsigned char>(type[i]))
                        == std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (same) {
                return true;
            }
        }
    }
    return false;
}

// One record of a cash section, as read.
struct Record {
    // The record, its date and its amount keep lines of their own, so that an error can point at
    // the very line it is about.
    long line = 0;
    long dateLine = 0;
    long amountLine = 0;
    std::string date;
    std::string amount;
    std::string payee;
    std::string memo;
    bool hasDate = false;
    bool hasAmount = false;
};

// Goes through the file once, handing each movement record to `record` with
// the index of its account.
class Scanner {
public:
    Scanner(StatementInput& in, const StatementOptions& o)
        : m_in(in)
        , m_options(o)
    {
    }

    // Built anew by each Run. Both passes take the same steps over the same input, so an index
    // means the same account in either.
    std::vector<StatementAccount> accounts;

    void Run(const std::function<void(std::size_t, const Record&)>& onRecord)
    {
        // Without this the second pass would append its accounts after those of the first.
        accounts.clear();
        m_in.Rewind();
        std::string line;
        // At most one of inCash and inAccountBlock is true. While inCash is true, account has a
        // value, which the dereference at the end of a record relies on.
        bool inCash = false;
        bool inAccountBlock = false;
        std::optional<std::size_t> account;
        Record r;
        std::size_t size = 0;
        bool started = false;
        while (m_in.ReadLine(line, kLongestLine)) {
            const long at = m_in.Line();
            if (at == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
                line.erase(0, 3);
            }
            if (line.empty() || line.find_first_not_of(" \t") == std::string::npos) {
                continue;
            }
            if (line[0] == '!') {
                const std::string_view header = std::string_view(line).substr(1);
                if (header.substr(0, 5) == "Type:") {
                    const std::string_view type = header.substr(5);
                    inCash = cashType(CollapseBlanks(type));
                    inAccountBlock = false;
                    // A file may start with its movements and name no account; they then go to an
                    // account without a number. After an "!Account" block the account it opened is
                    // used.
                    if (inCash && !account) {
                        CheckRoomForAccount(accounts.size(), at);
                        accounts.emplace_back();
                        account = accounts.size() - 1;
                    }
                } else if (header.substr(0, 7) == "Account") {
                    inAccountBlock = true;
                    inCash = false;
                    // Each "!Account" line opens a new account, and the cash sections after it
                    // belong to that one until the next such line.
                    CheckRoomForAccount(accounts.size(), at);
                    accounts.emplace_back();
                    account = accounts.size() - 1;
                }
                // "!Option:" and "!Clear:" lines change nothing read here.
                r = Record {};
                size = 0;
                started = false;
                continue;
            }
            // Counted in skipped sections too, and set back at each "^" and each "!" line.
            size += line.size();
            if (size > kLargestRecord) {
                throw EStatementError(at,
                    "a record of more than " + std::to_string(kLargestRecord >> 20)
                        + " MB; no QIF file holds one");
            }
            if (!started) {
                r.line = at;
                started = true;
            }
            const char code = line[0];
            const std::string_view value = std::string_view(line).substr(1);
            if (code == '^') {
                // Outside a cash section "^" only ends the record. Inside one a date and an amount
                // are required, and if both are missing the date is named.
                if (inCash) {
                    if (!r.hasDate || !r.hasAmount) {
                        throw EStatementError(r.line,
                            std::string("a record without ")
                                + (r.hasDate ? "an amount (T)" : "a date (D)"));
                    }
                    onRecord(*account, r);
                }
                r = Record {};
                size = 0;
                started = false;
                continue;
            }
            // Of the account's own block only the name is kept; its other lines must not be taken
            // for fields of a movement.
            if (inAccountBlock) {
                if (code == 'N') {
                    accounts[*account].number = text(value);
                }
                continue;
            }
            if (!inCash) {
                continue;
            }
            switch (code) {
            case 'D':
                // A split's own line may repeat a date; the record's is the first.
                if (!r.hasDate) {
                    r.date = std::string(value);
                    r.dateLine = at;
                    r.hasDate = true;
                }
                break;
            // T and U fill the same field and the first one counts, so a record with both is not
            // counted twice.
            case 'T':
            case 'U':
                if (!r.hasAmount) {
                    r.amount = std::string(value);
                    r.amountLine = at;
                    r.hasAmount = true;
                }
                break;
            case 'P':
                r.payee = text(value);
                break;
            case 'M':
                r.memo = text(value);
                break;
            // Other codes are ignored, among them the lines of a split (S, E, $), whose parts are
            // already in the record's total.
            default:
                break;
            }
        }
        // Lines left over without a date or an amount, or outside a cash section, are no cut
        // movement and pass.
        if (started && inCash && (r.hasDate || r.hasAmount)) {
            throw EStatementError(r.line, "the last record has no end (^): the file is cut short");
        }
    }

private:
    std::string text(std::string_view bytes) const
    {
        return CollapseBlanks(
            TextToUtf8(bytes, m_options.encoding, StatementOptions::Encoding::Windows1252));
    }

    StatementInput& m_in;
    const StatementOptions& m_options;
};

using Mark = StatementOptions::DecimalMark;

// Which decimal mark an amount's own text shows: the last of "." and ","
// when both stand in it, the other one when one of them comes more than
// once (it groups thousands), the one it has when not exactly three digits
// follow it. "1.234" and "1,234" show none (Guess); "1234" neither
// (nullopt).
std::optional<Mark> markShown(std::string_view text)
{
    const std::size_t dot = text.rfind('.');
    const std::size_t comma = text.rfind(',');
    if (dot == std::string_view::npos && comma == std::string_view::npos) {
        return std::nullopt;
    }
    if (dot != std::string_view::npos && comma != std::string_view::npos) {
        return comma > dot ? Mark::Comma : Mark::Point;
    }
    const char c = dot != std::string_view::npos ? '.' : ',';
    // npos is the largest value of its type, so the smaller of the two is the mark that was found.
    const std::size_t at = std::min(dot, comma);
    const Mark its = c == '.' ? Mark::Point : Mark::Comma;
    const Mark other = c == '.' ? Mark::Comma : Mark::Point;
    // The first and the last place differ, so the mark comes more than once: "1.234.567" groups
    // with the point, and its decimal mark can only be the comma.
    if (text.find(c) != at) {
        return other;
    }
    std::size_t digits = 0;
    for (std::size_t i = at + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        ++digits;
    }
    // "12.50" has two digits after the point, which makes it the decimal mark; "1.234" has three
    // and may be either.
    return digits == 3 ? Mark::Guess : its;
}

// The mark that is not the decimal one is passed on as the second mark. Guess is read as a decimal
// point.
std::optional<Currency> qifAmount(std::string_view text, Mark mark, std::string& problem)
{
    return mark == Mark::Comma ? ParseDecimalAmount(text, ',', '.', problem)
                               : ParseDecimalAmount(text, '.', ',', problem);
}

} // namespace

std::vector<StatementAccount> ReadQif(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink)
{
    Scanner scanner(input, options);
    Order order = options.dateOrder;
    Mark fileMark = options.decimalMark;
    {
        // Which orders make every date of the file a day, and for each two
        // of them the first date they read as different days.
        std::array<bool, 3> fits = { true, true, true };
        std::array<long, 3> firstMisfit = { 0, 0, 0 };
        std::array<Differing, kOrderPairs.size()> differing;
        bool anyDate = false;
        // The amounts that show their decimal mark, and the first that does not.
        bool commaShown = false;
        bool pointShown = false;
        std::string openAmount;
        long openAmountLine = 0;
        // The first pass changes only the evidence above. The marks are looked at even when the
        // user gave the date order, hence before the early return.
        scanner.Run([&](std::size_t, const Record& r) {
            if (const auto shown = markShown(r.amount)) {
                commaShown = commaShown || *shown == Mark::Comma;
                pointShown = pointShown || *shown == Mark::Point;
                if (*shown == Mark::Guess && openAmount.empty()) {
                    openAmount = CollapseBlanks(r.amount);
                    openAmountLine = r.amountLine;
                }
            }
            if (order != Order::Guess) {
                return;
            }
            anyDate = true;
            const auto d = splitDate(r.date);
            std::array<std::optional<TDateTime>, 3> read;
            for (std::size_t i = 0; i < kOrders.size(); ++i) {
                // A date that splitDate refuses misfits all three orders at once.
                read[i] = d ? dateIn(*d, kOrders[i]) : std::nullopt;
                if (fits[i] && !read[i]) {
                    fits[i] = false;
                    firstMisfit[i] = r.dateLine;
                }
            }
            for (std::size_t k = 0; k < kOrderPairs.size(); ++k) {
                const auto [i, j] = kOrderPairs[k];
                // "01/02/2010" is 1 February as dmy and 2 January as mdy. The first such date is
                // kept for each pair even though a later date may rule one of the orders out; that
                // is checked after the pass.
                if (read[i] && read[j] && *read[i] != *read[j] && differing[k].line == 0) {
                    differing[k] = { CollapseBlanks(r.date), r.dateLine };
                }
            }
        });
        if (order == Order::Guess && anyDate) {
            if (!fits[0] && !fits[1] && !fits[2]) {
                const long line = std::max({ firstMisfit[0], firstMisfit[1], firstMisfit[2] });
                throw EStatementError(line, "a date that is no day in any order (dmy, mdy, ymd)");
            }
            // Only one order may be left to choose; two that give the same
            // days everywhere are one.
            const Differing* shown = nullptr;
            for (std::size_t k = 0; k < kOrderPairs.size(); ++k) {
                const auto [i, j] = kOrderPairs[k];
                const Differing& d = differing[k];
                // A disagreement counts only between two orders that fit the whole file; of those,
                // the earliest in the file is shown.
                if (fits[i] && fits[j] && d.line != 0 && (!shown || d.line < shown->line)) {
                    shown = &d;
                }
            }
            if (shown) {
                const auto d = splitDate(shown->date);
                std::vector<std::string> readings;
                std::vector<std::string> names;
                for (std::size_t i = 0; i < kOrders.size(); ++i) {
                    if (fits[i]) {
                        // Both dereferences have a value: the date was split once before, and an
                        // order that fits has read every date of the file.
                        readings.push_back(
                            ToIsoDate(*dateIn(*d, kOrders[i])) + " as " + kOrderNames[i]);
                        names.push_back(std::string("--date-order ") + kOrderNames[i]);
                    }
                }
                auto joined = [](const std::vector<std::string>& parts, const char* last) {
                    std::string text;
                    for (std::size_t i = 0; i < parts.size(); ++i) {
                        // Three parts become "a, b and c", two become "a and b".
                        text += (i == 0 ? "" : i + 1 == parts.size() ? last : ", ") + parts[i];
                    }
                    return text;
                };
                throw EStatementError(shown->line,
                    "its dates are days in more than one order: '" + shown->date + "' is "
                        + joined(readings, " and ") + "; say which with " + joined(names, " or "));
            }
            // The orders still fitting give the same days throughout, so the first of them will
            // do.
            for (std::size_t i = 0; i < kOrders.size(); ++i) {
                if (fits[i]) {
                    order = kOrders[i];
                    break;
                }
            }
        }
        // Settled only when the amounts that show a mark agree. If both marks are shown, or none,
        // it stays open.
        if (fileMark == Mark::Guess && commaShown != pointShown) {
            fileMark = commaShown ? Mark::Comma : Mark::Point;
        }
        // An open amount such as "1,234" matters only now that the file has not decided. With
        // "12.50" elsewhere the point would be the mark and this would be 1234.
        if (fileMark == Mark::Guess && !openAmount.empty()) {
            std::string problem;
            const auto point = qifAmount(openAmount, Mark::Point, problem);
            const auto comma = qifAmount(openAmount, Mark::Comma, problem);
            if (point && comma) {
                throw EStatementError(openAmountLine,
                    "'" + openAmount + "' is "
                        + FormatAmountText(point->value, options.amounts, AmountDecimals::Kept)
                        + " with a decimal point and "
                        + FormatAmountText(comma->value, options.amounts, AmountDecimals::Kept)
                        + " with a decimal comma, and no amount of the file tells which; say "
                          "which with --decimal-point or --decimal-comma");
            }
        }
    }
    if (order == Order::Guess) {
        order = Order::Dmy; // no dates at all: any order reads them
    }
    std::size_t orderIndex = 0;
    for (std::size_t i = 0; i < kOrders.size(); ++i) {
        orderIndex = kOrders[i] == order ? i : orderIndex;
    }
    scanner.Run([&](std::size_t account, const Record& r) {
        Movement m;
        m.line = r.line;
        const auto d = splitDate(r.date);
        // A guessed order has read every date already, so the error below comes when the user's
        // own order does not fit.
        const auto day = d ? dateIn(*d, order) : std::nullopt;
        if (!day) {
            throw EStatementError(r.dateLine,
                "'" + r.date + "' is not a date in the order " + kOrderNames[orderIndex]);
        }
        m.booked = *day;
        // An amount that shows its mark is read by it, unless the user said;
        // the others by the file's.
        Mark mark = fileMark;
        // In a file with "1.234,50" and "12.50" each is read by its own mark, whereas a mark given
        // by the user holds for all amounts.
        if (options.decimalMark == Mark::Guess) {
            const auto shown = markShown(r.amount);
            mark = shown && *shown != Mark::Guess ? *shown : fileMark;
        }
        std::string problem;
        const auto amount = qifAmount(r.amount, mark, problem);
        if (!amount) {
            throw EStatementError(r.amountLine, "the amount: " + problem);
        }
        m.amount = *amount;
        m.text = JoinTexts({ r.payee, r.memo });
        // The index is valid because this second Run has rebuilt the accounts up to this record.
        // The account counts the movement even when there is no sink.
        scanner.accounts[account].Count(m);
        if (sink) {
            sink(account, m);
        }
    });
    if (scanner.accounts.empty()) {
        throw EStatementError(0, "holds no account's movements (no !Type:Bank or the like)");
    }
    return std::move(scanner.accounts);
}

} // namespace vandrel
