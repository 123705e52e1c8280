/*
 * Runs text searches inside SQLite: fold() reduces text to a plain lower-case form, and an SQL
 * function compares each column value, folded that way, with a needle folded once beforehand. The
 * RowSearch constructor registers the functions, then prepares its statements around that call,
 * the filter and a range of rowids; later calls only rebind the range and step. Single steps use
 * the filter's plain clause and check each hit with the exact one, while listing a range uses the
 * exact clause directly. FindInOrder needs no database: it walks positions in display order and
 * looks each rowid up among sorted matches.
 */
#include "platform/db/RowSearch.h"

#include <algorithm>
#include <array>

#include <sqlite3.h>

#include "platform/db/SqlValue.h"
#include "platform/db/TableStore.h"

namespace vandrel {

namespace {

// Latin-1 Supplement and Latin Extended-A from U+00C0, in runs of code
// points that fold alike; nullptr keeps the character (× and ÷), and the
// two Ñ fold to ñ, a letter of its own.
struct FoldRun {
    int count;
    const char* folded;
};
// The counts must add up to kLatinEnd - kLatinFirst, 192: 32 for U+00C0 to U+00DF, 32 for U+00E0
// to U+00FF and 128 for Extended-A. A wrong count shifts every later character, and a larger sum
// writes past the table in latinFolds().
constexpr FoldRun kLatinRuns[] = {
    { 6, "a" }, // U+00C0
    { 1, "ae" }, { 1, "c" }, { 4, "e" }, { 4, "i" }, { 1, "d" }, { 1, "\xC3\xB1" }, // Ñ
    { 5, "o" }, { 1, nullptr }, // ×
    { 1, "o" }, { 4, "u" }, { 1, "y" }, { 1, "th" }, { 1, "ss" }, { 6, "a" }, // U+00E0
    { 1, "ae" }, { 1, "c" }, { 4, "e" }, { 4, "i" }, { 1, "d" }, { 1, "\xC3\xB1" }, // ñ
    { 5, "o" }, { 1, nullptr }, // ÷
    { 1, "o" }, { 4, "u" }, { 1, "y" }, { 1, "th" }, { 1, "y" }, { 6, "a" }, // U+0100
    { 8, "c" }, { 4, "d" }, { 10, "e" }, { 8, "g" }, { 4, "h" }, { 10, "i" }, { 2, "ij" },
    { 2, "j" }, { 3, "k" }, { 10, "l" }, { 9, "n" }, { 6, "o" }, { 2, "oe" }, { 6, "r" },
    { 8, "s" }, { 6, "t" }, { 12, "u" }, { 2, "w" }, { 3, "y" }, { 6, "z" }, { 1, "s" }, // U+017F
};
constexpr char32_t kLatinFirst = 0xC0;
constexpr char32_t kLatinEnd = 0x180;

const std::array<const char*, kLatinEnd - kLatinFirst>& latinFolds()
{
    // Expanded once, on first use, so that a lookup is a plain index: é, U+00E9, is entry 0xE9 -
    // 0xC0 = 41, which falls in the run of four "e" at 40 to 43.
    static const auto table = [] {
        std::array<const char*, kLatinEnd - kLatinFirst> t {};
        std::size_t at = 0;
        for (const FoldRun& run : kLatinRuns) {
            for (int i = 0; i < run.count; ++i) {
                t[at++] = run.folded;
            }
        }
        return t;
    }();
    return table;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 for a byte that
// starts none.
std::size_t decode(std::string_view s, std::size_t i, char32_t& c)
{
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // Bytes 0x80 to 0xC1 fall through to 0: continuation bytes, and two lead bytes that could only
    // spell ASCII in two bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text starts none; fold() then keeps its bytes one by
    // one.
    if (i + n > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    return n;
}

bool combiningMark(char32_t c)
{
    return c >= 0x300 && c <= 0x36F;
}

// Folds `text` into `out` (cleared), reading at most `limit` characters
// when it is positive.
void fold(std::string_view text, std::string& out, int limit)
{
    out.clear();
    const auto& latin = latinFolds();
    int characters = 0;
    std::size_t i = 0;
    // The limit counts characters read, not bytes written: ß uses up one character though it adds
    // "ss".
    while (i < text.size() && (limit <= 0 || characters < limit)) {
        const auto b = static_cast<unsigned char>(text[i]);
        ++characters;
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++i;
            continue;
        }
        char32_t c = 0;
        const std::size_t n = decode(text, i, c);
        // A stray byte is copied as it is and counts as one character; moving on by just one byte
        // lets a valid sequence right after it still be decoded.
        if (n == 0) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        i += n;
        if (combiningMark(c)) {
            // A mark belongs to the letter before it, so its count is taken back: "cafe" followed
            // by U+0301 counts four characters, like "café" in one piece.
            --characters;
            // A tilde over n, written apart, is the letter ñ as well.
            if (c == 0x303 && !out.empty() && out.back() == 'n') {
                out.back() = '\xC3';
                out += '\xB1';
            }
            continue;
        }
        if (c >= kLatinFirst && c < kLatinEnd) {
            // A null entry falls through to appendUtf8() below, which writes the character
            // unchanged.
            if (const char* f = latin[c - kLatinFirst]) {
                out += f;
                continue;
            }
        } else if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) {
            // Greek and basic Cyrillic capitals lie 0x20 below their small letters: U+0410 becomes
            // U+0430.
            c += 0x20;
        } else if (c >= 0x400 && c <= 0x40F) {
            // This Cyrillic block lies 0x50 below its small letters: U+0401 becomes U+0451.
            c += 0x50;
        }
        appendUtf8(out, c);
    }
}

void containsFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    // Numbers read as the text the field shows them as; a blob as its bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    // The length is asked for after the text, since reading the text may convert the value and
    // change its byte count.
    const std::string_view value(
        text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(args[0])));
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(args[2]));
    const std::string_view folded(
        needle ? needle : "", static_cast<std::size_t>(sqlite3_value_bytes(args[2])));
    // Kept per thread so that a scan over many rows reuses its room; fold() clears it first.
    thread_local std::string buffer;
    fold(value, buffer, sqlite3_value_int(args[1]));
    // The needle must arrive folded, as only the value is folded here. An empty needle would be
    // found in any value that is not NULL, which is why RowSearch answers Empty() searches without
    // running a statement.
    sqlite3_result_int(context, buffer.find(folded) != std::string::npos ? 1 : 0);
}

} // namespace

std::string FoldForSearch(std::string_view text)
{
    std::string out;
    fold(text, out, 0);
    return out;
}

void FoldForSearch(std::string_view text, std::string& out)
{
    fold(text, out, 0);
}

void RegisterSearchFunctions(sqlite3* db)
{
    sqlite3_create_function(db, kSearchFunction, 3,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, containsFunction, nullptr,
        nullptr);
}

RowSearch::RowSearch(sqlite3* db, std::string path, const std::string& table,
    const std::string& column, int size, std::string_view text, const FilterClause* filter)
    : m_db(db)
    , m_path(std::move(path))
    , m_folded(FoldForSearch(text))
{
    // Before the statements below, because SQLite resolves function names while preparing.
    RegisterFilterFunctions(db);
    RegisterSearchFunctions(db);
    if (filter) {
        // Copied, as passesExactly() still consults it after the constructor has returned.
        m_filter = *filter;
    }
    // The filter's constants are ?1..?n; the search's own follow them.
    const int n = filter ? static_cast<int>(filter->params.size()) : 0;
    // With two filter constants, ?1 and ?2 are theirs, ?3 is the rowid searched from, ?4 the
    // folded text and ?5 the bound.
    m_fromParam = n + 1;
    m_from = " FROM " + QuoteIdentifier(table) + " WHERE " + kSearchFunction + "("
        + QuoteIdentifier(column) + ", " + std::to_string(std::max(size, 0)) + ", ?"
        + std::to_string(n + 2) + ")";
    // The plain clause passes a few rows too many (those another program
    // stored in a form their field reads otherwise); each found row is
    // checked with the exact one.
    const std::string where = filter ? " AND (" + filter->where + ")" : "";
    const std::string from = std::to_string(m_fromParam);
    const std::string bound = std::to_string(n + 3);
    // The starting rowid is excluded and the bound included; the order with LIMIT 1 makes the
    // answer the nearest row. The parentheses around the filter keep an OR inside it from escaping
    // the other conditions.
    m_next = prepare("SELECT rowid" + m_from + where + " AND rowid > ?" + from + " AND rowid <= ?"
        + bound + " ORDER BY rowid LIMIT 1");
    m_previous = prepare("SELECT rowid" + m_from + where + " AND rowid < ?" + from
        + " AND rowid >= ?" + bound + " ORDER BY rowid DESC LIMIT 1");
    const std::string exactWhere = filter ? " AND (" + filter->exactWhere + ")" : "";
    // Uses the exact clause at once, since its rowids go straight to the caller without
    // passesExactly().
    m_range = prepare("SELECT rowid" + m_from + exactWhere + " AND rowid > ?" + from
        + " AND rowid <= ?" + bound + " ORDER BY rowid");
    if (filter) {
        m_exact = prepare("SELECT 1 FROM " + QuoteIdentifier(table) + " WHERE rowid = ?"
            + std::to_string(m_fromParam) + " AND (" + filter->exactWhere + ")");
    }
}

SqlStatement RowSearch::prepare(const std::string& sql) const
{
    SqlStatement st(m_db, sql, m_path);
    if (m_filter) {
        BindFilterParameters(st, *m_filter);
    }
    // The count is the highest parameter number. m_exact stops at m_fromParam and has no text to
    // bind; the other statements go on to m_fromParam + 2.
    if (sqlite3_bind_parameter_count(st.Handle()) > m_fromParam) {
        st.Bind(m_fromParam + 1, std::string_view(m_folded));
    }
    return st;
}

bool RowSearch::passesExactly(std::int64_t rowId)
{
    if (!m_filter) {
        return true;
    }
    m_exact.Reset();
    m_exact.Bind(m_fromParam, rowId);
    const bool passes = m_exact.Step();
    m_exact.Reset();
    return passes;
}

std::optional<std::int64_t> RowSearch::Adjacent(std::int64_t from, bool forward)
{
    return AdjacentWithin(from, forward ? INT64_MAX : INT64_MIN, forward);
}

std::optional<std::int64_t> RowSearch::AdjacentWithin(
    std::int64_t from, std::int64_t bound, bool forward)
{
    if (Empty()) {
        return std::nullopt;
    }
    SqlStatement& st = forward ? m_next : m_previous;
    for (;;) {
        st.Reset();
        st.Bind(m_fromParam, from);
        st.Bind(m_fromParam + 2, bound);
        const bool found = st.Step();
        // Read before the reset, which ends the access to the row.
        const std::int64_t rowId = found ? st.Int64(0) : 0;
        st.Reset();
        if (!found) {
            return std::nullopt;
        }
        if (passesExactly(rowId)) {
            return rowId;
        }
        // Goes on from the rejected row. As the comparison is strict, each round moves closer to
        // the bound and the loop ends: if 14 is rejected in a search from 10, the next asks for
        // rowids above 14.
        from = rowId;
    }
}

std::vector<std::int64_t> RowSearch::All()
{
    std::vector<std::int64_t> ids;
    AppendWithin(INT64_MIN, INT64_MAX, ids);
    return ids;
}

// Successive ranges, each starting at the `last` of the one before, keep `out` ascending without
// duplicates, as the binary search over the matches needs.
void RowSearch::AppendWithin(std::int64_t after, std::int64_t last, std::vector<std::int64_t>& out)
{
    if (Empty()) {
        return;
    }
    // Reset, not run afresh: the filter's constants and the text stay bound.
    m_range.Reset();
    m_range.Bind(m_fromParam, after);
    m_range.Bind(m_fromParam + 2, last);
    try {
        m_range.AppendFirstColumn(out);
    } catch (...) {
        // Leaves the statement ready for the next call even when a step fails.
        m_range.Reset();
        throw;
    }
    m_range.Reset();
}

std::optional<FoundRow> FindInOrder(const std::vector<std::int64_t>& order,
    const std::vector<std::int64_t>& matches, std::ptrdiff_t from, bool forward)
{
    return FindInOrder(
        order.size(), [&](std::ptrdiff_t at) { return order[static_cast<std::size_t>(at)]; },
        matches, from, forward);
}

std::optional<FoundRow> FindInOrder(std::size_t count,
    const std::function<std::int64_t(std::ptrdiff_t)>& rowAt,
    const std::vector<std::int64_t>& matches, std::ptrdiff_t from, bool forward)
{
    const auto n = static_cast<std::ptrdiff_t>(count);
    if (n == 0 || matches.empty()) {
        return std::nullopt;
    }
    auto matching = [&](std::ptrdiff_t at) {
        return std::binary_search(matches.begin(), matches.end(), rowAt(at));
    };
    const std::ptrdiff_t step = forward ? 1 : -1;
    // With five rows and `from` 2, a forward search tries 3 and 4 here, then 0, 1 and 2 in the
    // second loop.
    for (std::ptrdiff_t at = from + step; at >= 0 && at < n; at += step) {
        if (matching(at)) {
            return FoundRow { static_cast<std::size_t>(at), false };
        }
    }
    // Round once: from the other end up to the starting row, itself included.
    const std::ptrdiff_t stop = std::clamp<std::ptrdiff_t>(from, -1, n);
    // Starting forward from -1, or backward from n, the first loop has already seen every row and
    // this one runs no round. Starting forward from n, it covers the whole list, and `at < n`
    // keeps it from reading position n.
    for (std::ptrdiff_t at = forward ? 0 : n - 1;
         forward ? at <= stop && at < n : at >= stop && at >= 0; at += step) {
        if (matching(at)) {
            return FoundRow { static_cast<std::size_t>(at), true };
        }
    }
    return std::nullopt;
}

} // namespace vandrel
