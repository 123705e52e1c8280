/*
 * Reads the movements of a bank's CSV export in one of two ways. With no columns named in the
 * options, the delimiter and the header row are searched for, and each record goes as a
 * spreadsheet row to StatementTable, which yields the accounts. With columns named, they are
 * resolved to indexes once, then each record becomes a Movement, counted in a single account and
 * passed to the sink. Both ways share one record splitter and rewind the input first, so skipped
 * lines count from the top.
 */
#include "platform/statement/BankCsvReader.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/statement/StatementTable.h"
#include "platform/statement/StatementText.h"

namespace vandrel {

namespace {

// In bytes, 1,048,576. It also caps a record joined from several lines, so a quote left open does
// not gather the whole file into one field.
constexpr std::size_t kLongestRecord = 1 << 20;
constexpr int kSampleRows = 3;

// One record's fields; a quoted field may run over lines.
bool readRecord(StatementInput& in, char delimiter, std::vector<std::string>& fields, long& line)
{
    std::string text;
    if (!in.ReadLine(text, kLongestRecord)) {
        return false;
    }
    // A record is known by its first line, so an error in one that runs over lines points to where
    // it begins; the byte order mark tests rely on this being 1 for the file's first record.
    line = in.Line();
    fields.assign(1, std::string());
    bool quoted = false;
    std::size_t i = 0;
    std::size_t size = text.size();
    while (true) {
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (quoted) {
                // Inside quotes a doubled quote is one literal quote: "a""b" gives a"b. The extra
                // step passes the second of the pair, which would otherwise close the field.
                if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    fields.back() += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    fields.back() += c;
                }
            } else if (c == '"' && fields.back().find_first_not_of(' ') == std::string::npos) {
                // Only spaces came before this quote, so it opens the field and they are dropped;
                // in 5" pipe the quote stays as text.
                fields.back().clear();
                quoted = true;
            } else if (c == delimiter) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        if (!quoted) {
            return true;
        }
        // A line break inside quotes belongs to the field.
        std::string more;
        if (!in.ReadLine(more, kLongestRecord)) {
            throw EStatementError(line, "a quoted field is never closed");
        }
        size += more.size() + 1;
        if (size > kLongestRecord) {
            throw EStatementError(line, "a record of more than 1 MB; no bank's CSV holds one");
        }
        fields.back() += '\n';
        text = std::move(more);
        i = 0;
    }
}

// Options count columns from 1, the code from 0: "3" gives 2. Text that is no such number, like
// "0", "3a" or one too large for int, gives nothing and is then looked up as a name.
std::optional<int> columnNumber(const std::string& given)
{
    int n = 0;
    const auto [end, ec] = std::from_chars(given.data(), given.data() + given.size(), n);
    if (ec != std::errc() || end != given.data() + given.size() || n < 1) {
        return std::nullopt;
    }
    return n - 1;
}

bool allNumbers(const StatementOptions::BankCsv& o)
{
    std::vector<std::string> given = o.concepts;
    for (const std::string* c : { &o.date, &o.amount, &o.debit, &o.credit }) {
        if (!c->empty()) {
            given.push_back(*c);
        }
    }
    for (const auto& g : given) {
        if (!columnNumber(g)) {
            return false;
        }
    }
    return true;
}

// A day in the form "dd/mm/yyyy", "yyyy-mm-dd", "mm/dd/yy" and the like.
std::optional<TDateTime> dateIn(std::string_view text, std::string_view format)
{
    int day = -1;
    int month = -1;
    int year = -1;
    std::size_t t = 0;
    for (std::size_t f = 0; f < format.size();) {
        const char c = format[f];
        if (c == 'd' || c == 'm' || c == 'y') {
            std::size_t width = 0;
            while (f + width < format.size() && format[f + width] == c) {
                ++width;
            }
            f += width;
            // One or two digits for a day or month written "d/m".
            int value = 0;
            std::size_t digits = 0;
            const std::size_t most = c == 'y' ? width : 2;
            while (t < text.size() && digits < most && text[t] >= '0' && text[t] <= '9') {
                value = value * 10 + (text[t++] - '0');
                ++digits;
            }
            // A year needs exactly as many digits as the format has, so 24 does not pass for yyyy,
            // while 3/4/2024 fits dd/mm/yyyy.
            if (digits == 0 || (c == 'y' && digits != width)) {
                return std::nullopt;
            }
            if (c == 'y' && width == 2) {
                // Two-digit years run from 1950 to 2049: 49 gives 2049 and 50 gives 1950.
                value += value < 50 ? 2000 : 1900;
            }
            (c == 'd' ? day : c == 'm' ? month : year) = value;
        } else {
            if (t >= text.size() || text[t] != c) {
                return std::nullopt;
            }
            ++t;
            ++f;
        }
    }
    // Text left over after the format, such as a time of day, makes it no date.
    if (t != text.size() || !IsValidDate(year, month, day)) {
        return std::nullopt;
    }
    return EncodeDate(year, month, day);
}

// A rough split for testing a candidate delimiter, with quotes just dropped. A single cell means
// the delimiter does not occur in the line, so at least two are asked for.
bool splitsIntoHeader(std::string_view line, char delimiter)
{
    std::vector<std::string> cells(1);
    for (char c : line) {
        if (c == delimiter) {
            cells.emplace_back();
        } else if (c != '"') {
            cells.back() += c;
        }
    }
    return cells.size() > 1 && IsStatementHeader(cells);
}

// The delimiter that splits one of the first lines into a header row; else
// ';' when the first line has one, as Spanish banks write, else ','.
char recognizedDelimiter(StatementInput& input, int skip)
{
    const std::string head = input.Head(std::size_t { 64 } * 1024);
    std::size_t from = 0;
    std::string first;
    // Tries up to 30 lines from the first one not skipped, as far as the 64 KB reach, since titles
    // may stand above the header. The first line that gives a header wins, and on it ';' is tried
    // before tab and comma.
    for (int line = 0; line < skip + 30 && from < head.size(); ++line) {
        const std::size_t end = std::min(head.find('\n', from), head.size());
        const std::string_view l = std::string_view(head).substr(from, end - from);
        if (line == skip) {
            first = l;
        }
        if (line >= skip) {
            for (char d : { ';', '\t', ',' }) {
                if (splitsIntoHeader(l, d)) {
                    return d;
                }
            }
        }
        from = end + 1;
    }
    return first.find(';') != std::string::npos ? ';' : ',';
}

// No columns named: the header row is found by the banks' own column names,
// and each row under it read as a spreadsheet's would be.
std::vector<StatementAccount> readRecognized(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink)
{
    const StatementOptions::BankCsv& o = options.csv;
    input.Rewind();
    const char delimiter = o.delimiter != 0 ? o.delimiter : recognizedDelimiter(input, o.skip);
    input.Rewind();
    std::string line;
    for (int i = 0; i < o.skip; ++i) {
        if (!input.ReadLine(line, kLongestRecord)) {
            throw EStatementError(input.Line(), "the file ends within the lines --skip leaves out");
        }
    }
    StatementTable table(options, sink, StatementTable::Source::Csv);
    table.BeginSheet("");
    std::vector<std::string> fields;
    SheetRow row;
    long at = 0;
    while (readRecord(input, delimiter, fields, at)) {
        row.number = at;
        row.cells.assign(std::min<std::size_t>(fields.size(), kMostSheetColumns), SheetCell {});
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            std::string text
                = TextToUtf8(fields[i], options.encoding, StatementOptions::Encoding::Windows1252);
            if (at == 1 && i == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") {
                text.erase(0, 3);
            }
            if (!text.empty()) {
                row.cells[i].kind = SheetCell::Kind::Text;
                row.cells[i].text = std::move(text);
            }
        }
        table.Row(row);
        if (!table.Found() && at > o.skip + 200) {
            break;
        }
    }
    table.EndSheet();
    try {
        return table.Finish();
    } catch (const EStatementError& e) {
        if (table.Found()) {
            throw;
        }
        throw EStatementError(0,
            std::string(e.what())
                + "; name its columns with --date, --concept and --amount (or --debit and "
                  "--credit)");
    }
}

} // namespace

std::vector<StatementAccount> ReadBankCsv(
    StatementInput& input, const StatementOptions& options, const MovementSink& sink)
{
    const StatementOptions::BankCsv& o = options.csv;
    if (o.date.empty() && o.concepts.empty() && o.amount.empty() && o.debit.empty()
        && o.credit.empty()) {
        return readRecognized(input, options, sink);
    }
    // The two sides are equal when neither way of giving the amount is complete and when both are,
    // so --debit alone is refused, and so is --amount together with --debit and --credit.
    if (o.date.empty() || o.concepts.empty()
        || (o.amount.empty() == (o.debit.empty() || o.credit.empty()))) {
        throw EStatementError(
            0, "a bank's CSV needs --date, --concept and either --amount or --debit with --credit");
    }
    input.Rewind();
    std::string line;
    char delimiter = o.delimiter;
    long at = 0;
    // This pass also proves that the skipped lines exist, so the second one, after the delimiter
    // is chosen, need not check.
    for (int i = 0; i < o.skip; ++i) {
        if (!input.ReadLine(line, kLongestRecord)) {
            throw EStatementError(input.Line(), "the file ends within the lines --skip leaves out");
        }
    }
    const bool byNumber = allNumbers(o);
    std::vector<std::string> fields;
    std::vector<std::string> header;
    StatementAccount account;
    if (delimiter == 0) {
        // Told by the first line read: Spanish banks separate with ';'.
        const std::string head = input.Head(std::size_t { 64 } * 1024);
        // Walks over the skipped lines within the head; npos means they reach beyond it, and the
        // empty first line then gives a comma.
        std::size_t from = 0;
        for (int i = 0; i < o.skip && from != std::string::npos; ++i) {
            from = head.find('\n', from);
            from = from == std::string::npos ? from : from + 1;
        }
        const std::string first = from == std::string::npos
            ? std::string()
            : head.substr(from, head.find('\n', from) - from);
        delimiter = first.find(';') != std::string::npos ? ';' : ',';
        input.Rewind();
        for (int i = 0; i < o.skip; ++i) {
            input.ReadLine(line, kLongestRecord);
        }
    }
    // One column given by name is enough to make the first record a header; with numbers alone
    // that record is already data.
    if (!byNumber) {
        if (!readRecord(input, delimiter, header, at)) {
            throw EStatementError(0, "has no header row after the lines --skip leaves out");
        }
        for (auto& h : header) {
            h = CollapseBlanks(
                TextToUtf8(h, options.encoding, StatementOptions::Encoding::Windows1252));
        }
        if (at == 1 && header[0].substr(0, 3) == "\xEF\xBB\xBF") {
            header[0].erase(0, 3);
        }
    }
    // A number wins over a name, so a header cell that reads "3" is not picked by that text. Names
    // are compared with blanks collapsed on both sides, and the first match counts when a name
    // occurs twice.
    auto find = [&](const std::string& given, const char* option) -> int {
        if (const auto n = columnNumber(given)) {
            return *n;
        }
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (header[i] == CollapseBlanks(given)) {
                return static_cast<int>(i);
            }
        }
        std::string names;
        for (const auto& h : header) {
            names += (names.empty() ? "'" : ", '") + h + "'";
        }
        throw EStatementError(at,
            std::string(option) + " " + given + ": the header has no such column (it has " + names
                + ")");
    };
    const int date = find(o.date, "--date");
    std::vector<int> concepts;
    for (const auto& c : o.concepts) {
        concepts.push_back(find(c, "--concept"));
    }
    const int amount = o.amount.empty() ? -1 : find(o.amount, "--amount");
    const int debit = o.debit.empty() ? -1 : find(o.debit, "--debit");
    const int credit = o.credit.empty() ? -1 : find(o.credit, "--credit");
    auto described = [&](const char* what, int column) {
        return std::string(what) + " <- column " + std::to_string(column + 1)
            + (column < static_cast<int>(header.size())
                    ? " '" + header[static_cast<std::size_t>(column)] + "'"
                    : "");
    };
    std::string mapping = "columns: " + described("Fecha", date);
    for (int c : concepts) {
        mapping += ", " + described("Concepto", c);
    }
    mapping += amount >= 0 ? ", " + described("amount", amount)
                           : ", " + described("Debe", debit) + ", " + described("Haber", credit);
    account.layout.push_back(mapping + "; delimiter '" + std::string(1, delimiter) + "', dates "
        + o.dateFormat + ", decimal " + (o.decimalComma ? "comma" : "point"));

    const char decimal = o.decimalComma ? ',' : '.';
    const char group = o.decimalComma ? '.' : ',';
    int rows = 0;
    std::vector<StatementAccount> accounts { std::move(account) };
    while (readRecord(input, delimiter, fields, at)) {
        // A blank line comes as one field of blanks; passed over, it neither uses up a sample nor
        // fails for want of a date.
        if (fields.size() == 1 && fields[0].find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        // Gives one cell as UTF-8. A row too short for the column ends the reading instead of
        // giving empty text, which in a debit or credit column would mean no amount.
        auto field = [&](int column, const char* what) -> std::string {
            if (column >= static_cast<int>(fields.size())) {
                throw EStatementError(at,
                    std::string("the row has no column ") + std::to_string(column + 1) + " (" + what
                        + ")");
            }
            return TextToUtf8(fields[static_cast<std::size_t>(column)], options.encoding,
                StatementOptions::Encoding::Windows1252);
        };
        if (rows++ < kSampleRows) {
            std::string sample = "line " + std::to_string(at) + ":";
            for (const auto& f : fields) {
                sample += " ["
                    + TextToUtf8(f, options.encoding, StatementOptions::Encoding::Windows1252)
                    + "]";
            }
            accounts[0].layout.push_back(sample);
        }
        Movement m;
        m.line = at;
        const std::string day = CollapseBlanks(field(date, "the date"));
        const auto booked = dateIn(day, o.dateFormat);
        if (!booked) {
            throw EStatementError(at, "'" + day + "' is not a date in the form " + o.dateFormat);
        }
        m.booked = *booked;
        std::string problem;
        auto parse = [&](const std::string& text, const char* what) {
            const auto a = ParseDecimalAmount(text, decimal, group, problem);
            if (!a) {
                throw EStatementError(at,
                    std::string(what) + ": " + problem
                        + (o.decimalComma ? "" : " (--decimal-comma reads 1.234,56)"));
            }
            return *a;
        };
        if (amount >= 0) {
            m.amount = parse(field(amount, "the amount"), "the amount");
        } else {
            // An empty cell leaves its value unset, which differs from a written 0. Both go to
            // AmountOfDebitOrCredit, and no result from it rejects the row.
            const std::string d = CollapseBlanks(field(debit, "Debe"));
            const std::string c = CollapseBlanks(field(credit, "Haber"));
            std::optional<Currency> dv;
            std::optional<Currency> cv;
            if (!d.empty()) {
                dv = parse(d, "the debit");
            }
            if (!c.empty()) {
                cv = parse(c, "the credit");
            }
            const auto taken = AmountOfDebitOrCredit(dv, cv);
            if (!taken) {
                throw EStatementError(
                    at, "the row needs an amount in exactly one of its debit and credit columns");
            }
            m.amount = *taken;
        }
        std::string text;
        // The field lambda has already converted the text, so both encodings are given as UTF-8
        // here. The concepts are added in the order the options name them.
        for (int c : concepts) {
            AppendText(text, field(c, "the concept"), StatementOptions::Encoding::Utf8,
                StatementOptions::Encoding::Utf8);
        }
        m.text = std::move(text);
        // The movement leaves through the sink and is not kept here; without a sink the rows are
        // only checked and counted. When a later row fails, those before it have already been
        // delivered.
        accounts[0].Count(m);
        if (sink) {
            sink(0, m);
        }
    }
    return accounts;
}

} // namespace vandrel
