/*
 * Writes ledger entries and stored table rows as lines of CSV, and turns CSV back into them. On
 * the way out each value becomes one field: nothing for a null, and a leading apostrophe for texts
 * that would otherwise read as a formula, a blob or a special real. On the way in, a reader pulls
 * bytes in chunks and splits them into records, the first record is matched against the ledger's
 * columns, and later ones become entries through that mapping. Writing and reading share the same
 * predicates for the apostrophe and the blob form, so a change to one side must be made on the
 * other.
 */
#include "LedgerCsv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "ledger/LedgerSchema.h"
#include "platform/base/Utf8.h"
#include "platform/db/TField.h"
#include "platform/locale/Errors.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

// Builds a 256-entry lookup at compile time, so the scanning loop tests a byte with one index
// instead of comparing it with each stop.
constexpr std::array<bool, 256> stopsAt(std::string_view bytes)
{
    std::array<bool, 256> table {};
    for (char c : bytes) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise index
        // below the array.
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

// Where the text of a field stops: in quotes, after a closing quote, plain.
constexpr auto kQuoteStops = stopsAt("\"");
// The quote is left out on purpose: once a quoted field has closed, further quotes before the
// separator are taken as plain text.
constexpr auto kFieldEndStops = stopsAt(",\n\r");
constexpr auto kPlainStops = stopsAt(",\n\r\"");

// The CSV form's numbers: "." before the fraction and nothing else.
const FormatSettings& csvNumbers()
{
    // Built on first use and shared; amounts in a file thus read the same whatever the user's
    // regional settings are.
    static const FormatSettings fs = [] {
        FormatSettings s;
        s.DecimalSeparator = ".";
        s.ThousandSeparator = "";
        return s;
    }();
    return fs;
}

std::string quoted(std::string_view text)
{
    // Counted in bytes: a text of 41 bytes shows its first 40 and "...", one of 40 shows whole. It
    // keeps a huge field from filling the message.
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    return "'" + shown + (text.size() > kShown ? "...'" : "'");
}

} // namespace

std::string CsvAmountText(double amount)
{
    // Negative zero compares equal to 0.0, so it comes out as "0" too; a caller that must keep the
    // sign has to test for it before calling.
    if (amount == 0.0) {
        return "0";
    }
    // Words a spreadsheet reads as these values too.
    if (std::isnan(amount)) {
        return "NaN";
    }
    if (std::isinf(amount)) {
        return amount < 0 ? "-Infinity" : "Infinity";
    }
    // Fixed notation of the shortest round trip: a value from 1E-5 or up to
    // 1E308 stays readable by any spreadsheet and reads back unchanged.
    std::array<char, 400> buffer {};
    // The result's error code needs no check: in fixed notation the longest shortest-form double
    // takes fewer than 340 characters, sign and leading zeros included, so 400 hold any finite
    // value.
    const auto result = std::to_chars(
        buffer.data(), buffer.data() + buffer.size(), amount, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

void AppendCsvField(std::string& out, std::string_view text)
{
    // Only these four characters make quotes necessary. A text a"b goes out as "a""b", and one
    // without them is copied as it is.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

namespace {

// The apostrophe is in the list because it is the guard itself: the text 'abc is written ''abc,
// and removing one apostrophe on reading gives 'abc again.
bool startsLikeAFormula(std::string_view text)
{
    return !text.empty()
        && std::string_view("=+-@\t\r'").find(text.front()) != std::string_view::npos;
}

// A text that reads as a real that is not a number: guarded like a formula
// so that a text and a real of these names stay apart.
bool namesAnUnboundedReal(std::string_view text)
{
    // "-Infinity" needs no mention, as its leading minus already gets it the guard.
    return text == "Infinity" || text == "NaN";
}

bool hexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character hexDigit accepts. Setting bit 0x20 lowers a letter, so 'B' becomes 'b' and
// gives 1 + 10 = 11.
int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

} // namespace

bool IsCsvBinary(std::string_view field)
{
    // The x, two apostrophes and two digits per byte make the length odd: x'' has 3 characters and
    // is an empty blob, x'0a' has 5 and is one byte.
    if (field.size() < 3 || (field[0] != 'x' && field[0] != 'X') || field[1] != '\''
        || field.back() != '\'' || field.size() % 2 != 1) {
        return false;
    }
    return std::all_of(field.begin() + 2, field.end() - 1, hexDigit);
}

// The guard goes on before the quoting, so -5,3 becomes "'-5,3" with the apostrophe inside the
// quotes. The conditions here must stay the ones CsvFieldText tests, or texts would come back with
// an apostrophe too many or too few.
void AppendCsvText(std::string& out, std::string_view text)
{
    // An empty text is not nothing: it is the ' of a text of no characters.
    if (text.empty() || startsLikeAFormula(text) || IsCsvBinary(text)
        || namesAnUnboundedReal(text)) {
        std::string guarded = "'";
        guarded += text;
        AppendCsvField(out, guarded);
    } else {
        AppendCsvField(out, text);
    }
}

// Undoes the guard of AppendCsvText. An apostrophe is dropped only where the writer would have put
// one, so a hand-typed 'hello keeps it. The result is a view into the field and lives no longer
// than the field's own characters.
std::string_view CsvFieldText(std::string_view field)
{
    if (field == "'") {
        return {};
    }
    if (field.size() >= 2 && field.front() == '\''
        && (startsLikeAFormula(field.substr(1)) || IsCsvBinary(field.substr(1))
            || namesAnUnboundedReal(field.substr(1)))) {
        field.remove_prefix(1);
    }
    return field;
}

// Writes each value in a form that tells its storage type: nothing for null, bare digits for an
// integer, a "." for a finite real, x'..' for a blob. CsvStoredValue relies on these forms to
// restore the type.
void AppendCsvStoredRow(std::string& out, const StoredRow& row)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        const StoredValue& v = row[i];
        switch (v.type) {
        case StoredValue::Type::Null:
            break;
        case StoredValue::Type::Integer: {
            // The longest 64-bit integer, sign included, takes 20 characters, so the conversion
            // always fits.
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, v.integer).ptr);
            break;
        }
        case StoredValue::Type::Float: {
            // A real of a whole value keeps a fraction, and zero its sign, so
            // that it reads back as a real and not as an integer.
            if (v.real == 0 && std::signbit(v.real)) {
                out += "-0.0";
                break;
            }
            const std::string text = CsvAmountText(v.real);
            out += text;
            // The real 5 becomes "5.0". Infinity and NaN are left alone, since a suffix would
            // spoil the words the reader looks for.
            if (std::isfinite(v.real) && text.find('.') == std::string::npos) {
                out += ".0";
            }
            break;
        }
        case StoredValue::Type::Text:
            AppendCsvText(out, v.bytes);
            break;
        case StoredValue::Type::Blob:
            // Hex digits and apostrophes never need CSV quoting, so the blob is appended directly.
            out += "x'";
            for (unsigned char c : v.bytes) {
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
            out += '\'';
            break;
        }
    }
    out += '\n';
}

// Tries the forms from the strictest to the loosest: empty, blob, integer, real, text. With
// textColumn set the number forms are skipped, so a text "007" stays text instead of turning into
// the integer 7.
StoredValue CsvStoredValue(std::string_view field, bool textColumn)
{
    StoredValue v;
    if (field.empty()) {
        return v;
    }
    // A text that merely looks like a blob was written with an apostrophe in front, so it fails
    // this test and ends up as text below.
    if (IsCsvBinary(field)) {
        v.type = StoredValue::Type::Blob;
        for (std::size_t i = 2; i + 1 < field.size(); i += 2) {
            v.bytes += static_cast<char>(hexValue(field[i]) * 16 + hexValue(field[i + 1]));
        }
        return v;
    }
    if (!textColumn) {
        const char* end = field.data() + field.size();
        std::int64_t whole = 0;
        // The whole field must be consumed: "12.5" stops at the "." and goes on to the real case.
        // So do digits beyond the 64-bit range, such as 9223372036854775808.
        if (const auto r = std::from_chars(field.data(), end, whole);
            r.ec == std::errc() && r.ptr == end) {
            v.type = StoredValue::Type::Integer;
            v.integer = whole;
            return v;
        }
        if (field == "Infinity" || field == "-Infinity" || field == "NaN") {
            v.type = StoredValue::Type::Float;
            v.real = field == "NaN"   ? std::numeric_limits<double>::quiet_NaN()
                : field == "Infinity" ? std::numeric_limits<double>::infinity()
                                      : -std::numeric_limits<double>::infinity();
            return v;
        }
        // Only the forms CsvAmountText writes: digits, a "." and a sign.
        const bool plain = std::all_of(field.begin(), field.end(),
            [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; });
        double real = 0;
        // from_chars also accepts words such as "inf" and "nan"; the plain test keeps those as
        // text.
        if (const auto r = std::from_chars(field.data(), end, real, std::chars_format::fixed);
            plain && r.ec == std::errc() && r.ptr == end) {
            v.type = StoredValue::Type::Float;
            v.real = real;
            return v;
        }
    }
    v.type = StoredValue::Type::Text;
    v.bytes = CsvFieldText(field);
    return v;
}

// Built once, from the same column list and in the same order as AppendCsvEntry uses, so names and
// values line up.
const std::string& CsvHeaderRow()
{
    static const std::string header = [] {
        std::string text;
        for (const LedgerColumn* c : CsvLedgerColumns()) {
            if (!text.empty()) {
                text += ',';
            }
            text += c->name;
        }
        return text;
    }();
    return header;
}

void AppendCsvEntry(std::string& out, const LedgerEntry& e)
{
    bool first = true;
    for (const LedgerColumn* c : CsvLedgerColumns()) {
        if (!first) {
            // The comma is written before the null test, so a null still leaves its empty field
            // and the later values keep their places.
            out += ',';
        }
        first = false;
        const FieldValue v = EntryValue(e, *c);
        if (IsNullValue(v)) {
            continue;
        }
        if (const auto* whole = std::get_if<std::int64_t>(&v)) {
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, *whole).ptr);
        } else if (const auto* text = std::get_if<std::string>(&v)) {
            AppendCsvText(out, *text);
        } else if (c->kind == FieldKind::Date) {
            // Dates and amounts are both held as double, so the column's kind decides which of the
            // two forms is written.
            out += ToIsoDate(std::get<double>(v));
        } else {
            out += CsvAmountText(std::get<double>(v));
        }
    }
    out += '\n';
}

// A limit that is a whole number of 1048576-byte units is given in MB: 67108864 reads "64 MB",
// while 1000 reads "1000 bytes".
ECsvRecordTooLong::ECsvRecordTooLong(int line, std::size_t limit)
    : Exception("line " + std::to_string(line) + ": a record longer than "
        + (limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MB"
                                  : std::to_string(limit) + " bytes")
        + "; no CSV of a ledger has one")
    , m_line(line)
{
}

// At least 4 bytes, whatever chunk is asked for, so that the three-byte mark at the start fits in
// the buffer whole.
CsvReader::CsvReader(Refill refill, std::size_t chunk, std::size_t recordLimit)
    : m_refill(std::move(refill))
    , m_recordLimit(recordLimit)
    , m_buffer(std::max<std::size_t>(chunk, 4))
{
}

// Gives the next byte as 0 to 255 without taking it, or -1 at the end; the unsigned cast keeps a
// byte 0xFF from looking like the end. A refill overwrites the buffer, so pointers into it do not
// outlast this call. After a refill of 0 bytes the source is not asked again.
int CsvReader::peek()
{
    if (m_pos == m_size) {
        if (m_ended) {
            return -1;
        }
        m_size = m_refill(m_buffer.data(), m_buffer.size());
        m_pos = 0;
        if (m_size == 0) {
            m_ended = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(m_buffer[m_pos]);
}

int CsvReader::get()
{
    const int c = peek();
    if (c >= 0) {
        ++m_pos;
        if (c == '\n') {
            ++m_line;
        }
    }
    return c;
}

// Reads one record, which may span several lines through quoted fields. False means the input is
// used up. Malformed quoting still yields a record, with the problem noted in m_problem; only a
// record over the limit throws.
bool CsvReader::Next(std::vector<std::string>& fields)
{
    if (m_first) {
        m_first = false;
        // A byte-order mark, as spreadsheets write before UTF-8 text: looked
        // at whole before anything is taken, however the bytes come.
        while (m_size < 3 && !m_ended) {
            // A refill may deliver a single byte at a time, so each one is added behind what is
            // already there until three bytes or the end have come.
            const std::size_t n = m_refill(m_buffer.data() + m_size, m_buffer.size() - m_size);
            m_size += n;
            m_ended = n == 0;
        }
        if (m_size >= 3 && std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0) {
            m_pos = 3;
        }
    }
    m_problem.clear();
    // Blank lines separate nothing.
    while (peek() == '\n' || peek() == '\r') {
        get();
    }
    if (peek() < 0) {
        fields.clear();
        return false;
    }
    // Kept apart because m_line moves on through line breaks inside quotes, while an error should
    // name the line where the record began.
    m_recordLine = m_line;
    // The strings of the last record are refilled, keeping their capacity.
    std::size_t count = 0;
    std::size_t held = 0;
    // Called before the bytes are stored, so a record never grows past the limit. An unclosed
    // quote would otherwise draw the rest of the input into one field. The strings are released
    // before throwing.
    auto hold = [&](std::size_t bytes) {
        held += bytes;
        if (held > m_recordLimit) {
            fields.clear();
            fields.shrink_to_fit();
            throw ECsvRecordTooLong(m_recordLine, m_recordLimit);
        }
    };
    // The reference holds only until the next call, as adding a string may move the others; the
    // loop below fetches a new one for each field.
    auto nextField = [&]() -> std::string& {
        if (count == fields.size()) {
            fields.emplace_back();
        }
        fields[count].clear();
        return fields[count++];
    };
    // Appends the bytes before the first of `stops` (or the end), a chunk at a time.
    auto takeUntil = [&](std::string& field, const std::array<bool, 256>& stops) {
        while (peek() >= 0) {
            const char* begin = m_buffer.data() + m_pos;
            const char* end = m_buffer.data() + m_size;
            const char* p = begin;
            while (p < end && !stops[static_cast<unsigned char>(*p)]) {
                ++p;
            }
            hold(static_cast<std::size_t>(p - begin));
            field.append(begin, p);
            // These bytes bypass get(), so their line breaks are counted here; only quoted text
            // can contain any, as the other stop tables stop at them.
            m_line += static_cast<int>(std::count(begin, p, '\n'));
            m_pos += static_cast<std::size_t>(p - begin);
            if (p < end) {
                return;
            }
        }
    };
    while (true) {
        std::string& field = nextField();
        int c = peek();
        if (c == '"') {
            get();
            bool closed = false;
            while (true) {
                // For "a""b" this takes a and stops at a quote; the quote after it means a literal
                // one, so it is added and the loop takes b. The last quote has no second one
                // behind it and closes the field.
                takeUntil(field, kQuoteStops);
                if (get() < 0) {
                    break;
                }
                if (peek() == '"') {
                    get();
                    hold(1);
                    field += '"';
                    continue;
                }
                closed = true;
                break;
            }
            // Reached only at the end of the input. The fields so far are returned as a record,
            // and the next call returns false.
            if (!closed) {
                m_problem = "a quoted field is not closed";
                fields.resize(count);
                return true;
            }
            c = peek();
            if (c != ',' && c != '\n' && c != '\r' && c >= 0) {
                if (m_problem.empty()) {
                    m_problem = "text follows a closing quote";
                }
                // The stray text joins the field, so "ab"c gives abc and reading goes on at the
                // next separator.
                takeUntil(field, kFieldEndStops);
            }
        } else {
            while (true) {
                takeUntil(field, kPlainStops);
                if (peek() != '"') {
                    break;
                }
                if (m_problem.empty()) {
                    m_problem = "a quote inside a field that is not quoted";
                }
                hold(1);
                // The quote is kept as an ordinary character, so 5" pipe stays whole although a
                // problem is noted.
                field += static_cast<char>(get());
            }
        }
        // Both branches stop at a comma, a line end or the end of input. A comma always opens
        // another field, so "a," at the very end gives two fields, the second empty.
        c = get();
        if (c == ',') {
            // Empty fields cost their string each: counted as one byte.
            hold(1);
            continue;
        }
        if (c == '\r') {
            if (peek() == '\n') {
                get();
            } else {
                // A bare CR ends the line as old spreadsheets wrote them.
                ++m_line;
            }
        }
        // Drops strings left over from a longer record before this one.
        fields.resize(count);
        return true;
    }
}

CsvReader::Refill ReadFromFile(std::FILE* file)
{
    // Only the pointer is captured: the file must stay open for as long as the reader uses this
    // function, and closing it is left to the caller.
    return [file](char* buffer, std::size_t capacity) {
        return std::fread(buffer, 1, capacity, file);
    };
}

// Maps each ledger column to its position in the file, so the file's columns may stand in any
// order. Unknown names are collected in ignored but still count towards the width every row must
// have.
CsvColumns ReadCsvHeader(const std::vector<std::string>& names)
{
    const auto& wanted = CsvLedgerColumns();
    CsvColumns c;
    c.count = names.size();
    c.at.assign(wanted.size(), -1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        bool known = false;
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            if (EqualsIgnoringAsciiCase(names[i], wanted[k]->name)) {
                if (c.at[k] >= 0) {
                    throw Exception(std::string("The header row names the column ")
                        + wanted[k]->name + " twice.");
                }
                c.at[k] = static_cast<int>(i);
                known = true;
            }
        }
        if (!known) {
            c.ignored.push_back(names[i]);
        }
    }
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        if (c.at[k] < 0) {
            throw Exception(std::string("The header row has no column ") + wanted[k]->name
                + "; it must name " + ColumnNamesText(wanted) + ".");
        }
    }
    return c;
}

namespace {

// One field's text as the column's value, put into the entry; false with a
// problem added when the text is no value of its kind.
bool readCsvField(const std::string& text, const LedgerColumn& column, LedgerEntry& entry,
    std::vector<std::string>& problems)
{
    const char* const name = column.name;
    switch (column.kind) {
    case FieldKind::AutoInc:
    case FieldKind::Integer: {
        // An empty field is no error: the entry keeps the value it had from its fresh start.
        if (text.empty()) {
            return true;
        }
        std::int64_t v = 0;
        // from_chars takes no leading plus sign, so it is stepped over; a "+" alone leaves nothing
        // to read and is refused.
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(first, end, v);
        if (ec != std::errc() || ptr != end || first == end) {
            problems.push_back(std::string(name) + ": " + quoted(text) + " is not a whole number");
            return false;
        }
        AssignEntryValue(entry, column, v);
        return true;
    }
    case FieldKind::Date:
        if (text.empty()) {
            return true;
        }
        if (const auto d = FromIsoDate(text)) {
            AssignEntryValue(entry, column, *d);
            return true;
        }
        problems.push_back(
            std::string(name) + ": " + quoted(text) + " is not a date in the form YYYY-MM-DD");
        return false;
    case FieldKind::String: {
        const std::string_view s = CsvFieldText(text);
        if (s.empty()) {
            return true;
        }
        if (!IsValidUtf8(s)) {
            problems.push_back(std::string(name) + ": the text is not UTF-8");
            return false;
        }
        // The limit is in characters, not bytes: "año" counts as 3 although it takes 4 bytes in
        // UTF-8. The validity test comes first so that the count has a meaning.
        if (const std::size_t n = Utf8Length(s); n > static_cast<std::size_t>(column.size)) {
            problems.push_back(std::string(name) + ": " + std::to_string(n)
                + " characters; the ledger keeps at most " + std::to_string(column.size));
            return false;
        }
        AssignEntryValue(entry, column, std::string(s));
        return true;
    }
    default: {
        if (IsBlank(text)) {
            return true;
        }
        const auto v = ParseAmountText(text, csvNumbers());
        if (!v || !std::isfinite(*v)) {
            problems.push_back(std::string(name) + ": " + quoted(text)
                + " is not an amount (digits, \".\" before the decimals)");
            return false;
        }
        AssignEntryValue(entry, column, *v);
        return true;
    }
    }
}

} // namespace

// Expects columns from ReadCsvHeader, which ensures that every position is set. Problems are added
// behind those already in the list, and all columns are tried, so one pass reports every bad field
// of the row.
bool CsvRowToEntry(const std::vector<std::string>& fields, const CsvColumns& columns,
    LedgerEntry& entry, std::vector<std::string>& problems)
{
    const std::size_t before = problems.size();
    // Checked before any indexing, as the positions are valid only for a row as wide as the
    // header. The entry is left untouched in this case.
    if (fields.size() != columns.count) {
        problems.push_back(std::to_string(fields.size()) + " fields where the header has "
            + std::to_string(columns.count));
        return false;
    }
    entry = LedgerEntry {};
    const auto& wanted = CsvLedgerColumns();
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        readCsvField(fields[static_cast<std::size_t>(columns.at[k])], *wanted[k], entry, problems);
    }
    // Success means no problem was added by this row, whatever the list held before. On false the
    // entry may be partly filled.
    return problems.size() == before;
}

} // namespace vandrel
