#pragma once

// The ledger as CSV text: RFC 4180 fields, UTF-8, the header row
// ID,Fecha,Concepto,Debe,Haber, ISO dates, amounts with "." and no grouping,
// empty fields for empty values, binary values as x'<hex>'. A text that a
// spreadsheet would take for a formula (it begins with =, +, -, @, a tab or
// a carriage return) is written with a ' before it, and a text that begins
// with ' gets one more, so reading takes exactly one away again. Every text
// rule of the CSV form is here.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/LedgerEntry.h"
#include "platform/locale/Errors.h"
#include "platform/db/StoredValue.h"

namespace vandrel {

/// The header row, without its line end: the names of CsvLedgerColumns().
const std::string& CsvHeaderRow();

/// An amount as CSV text: the shortest decimal that reads back as the same
/// double, "." before the fraction, no exponent, no grouping; zero is "0";
/// the infinities "Infinity" and "-Infinity", not a number "NaN".
std::string CsvAmountText(double amount);

/// Appends one field, quoted when it holds a comma, a quote or a line
/// break (quotes doubled inside).
void AppendCsvField(std::string& out, std::string_view text);

/// Appends a text value as one field, a ' before it when it begins like a
/// formula, with a ', or like a binary value, or is "Infinity" or "NaN";
/// an empty text is a lone '.
void AppendCsvText(std::string& out, std::string_view text);

/// The text a field held before AppendCsvText: one ' taken from the front
/// when a formula's first character, a ' or a binary value follows it (or
/// nothing does).
std::string_view CsvFieldText(std::string_view field);

/// Whether a field is a binary value's form, x'<even number of hex digits>'.
bool IsCsvBinary(std::string_view field);

/// Appends the entry as one CSV line ending in "\n".
void AppendCsvEntry(std::string& out, const LedgerEntry& entry);

/// Appends a row exactly as stored as one CSV line ending in "\n": empty
/// for nothing, integers in digits, reals as CsvAmountText (with ".0" after
/// a whole value, "-0.0" for a negative zero), text as
/// AppendCsvText, binary values as x'<hex>'.
void AppendCsvStoredRow(std::string& out, const StoredRow& row);

/// The stored value a field of a CSV line that AppendCsvStoredRow wrote
/// stands for: empty is nothing, x'<hex>' binary, a whole number an integer
/// and a decimal number (or Infinity, -Infinity, NaN) a real unless the
/// column holds text (`textColumn`), anything else text (CsvFieldText).
StoredValue CsvStoredValue(std::string_view field, bool textColumn);

/// A record longer than the reader holds: the input cannot be read on.
class ECsvRecordTooLong : public Exception {
public:
    ECsvRecordTooLong(int line, std::size_t limit);
    /// The line the record began on.
    int Line() const { return m_line; }

private:
    int m_line;
};

/// Reads CSV records one at a time from bytes handed out in chunks, so a
/// file of any size costs one chunk of memory and one record. Fields may be
/// quoted ("" a quote inside), quoted fields may hold line breaks; lines end
/// in LF or CR LF; a UTF-8 byte-order mark before the first record is
/// skipped. A record longer than its limit is refused, so no input (a pipe,
/// a device that never ends) can make it hold more.
class CsvReader {
public:
    /// Fills `buffer` with up to `capacity` bytes; 0 at the end.
    using Refill = std::function<std::size_t(char* buffer, std::size_t capacity)>;

    /// The longest record a ledger's CSV needs, and far more: 1 MB.
    static constexpr std::size_t kRecordLimit = 1 << 20;
    /// The longest record read when values are kept as stored: 1 GB, more
    /// than the engine's longest value (10^9 bytes), so that every row of
    /// one long value that export-csv writes reads back.
    static constexpr std::size_t kStoredRecordLimit = std::size_t(1) << 30;

    /// `chunk`: the bytes asked of `refill` at a time; `recordLimit`: the
    /// bytes of its fields' text a record may hold.
    explicit CsvReader(
        Refill refill, std::size_t chunk = 1 << 16, std::size_t recordLimit = kRecordLimit);

    /// The next record's fields; false at the end. Blank lines are skipped.
    /// Throws ECsvRecordTooLong for a record whose fields hold more than the
    /// limit, as soon as they do.
    bool Next(std::vector<std::string>& fields);
    /// Changes the limit for the records read from now on.
    void SetRecordLimit(std::size_t recordLimit) { m_recordLimit = recordLimit; }
    /// The line the last record began on, from 1.
    int Line() const { return m_recordLine; }
    /// What is wrong with the last record's form (a quote left open, text
    /// after a closing quote, a quote inside a plain field); empty when it
    /// is well-formed.
    const std::string& Problem() const { return m_problem; }

private:
    int get();
    int peek();

    Refill m_refill;
    std::size_t m_recordLimit;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_size = 0;
    bool m_ended = false;
    bool m_first = true;
    int m_line = 1;
    int m_recordLine = 0;
    std::string m_problem;
};

/// A CsvReader's refill from an open file.
CsvReader::Refill ReadFromFile(std::FILE* file);

/// Where each ledger column sits in the rows of a CSV file.
struct CsvColumns {
    std::vector<int> at; ///< the field of each of CsvLedgerColumns(), in that order
    std::size_t count = 0; ///< fields every row must have
    std::vector<std::string> ignored; ///< header names that are not ledger columns
};

/// Reads the header row: the names of CsvLedgerColumns() in any order,
/// letters in either case; other columns are ignored. Throws Exception naming a
/// missing or repeated column.
CsvColumns ReadCsvHeader(const std::vector<std::string>& names);

/// The entry a row holds. On a bad row returns false and adds one text per
/// bad field ("Fecha: '2024-13-01' is not a date in the form YYYY-MM-DD").
bool CsvRowToEntry(const std::vector<std::string>& fields, const CsvColumns& columns,
    LedgerEntry& entry, std::vector<std::string>& problems);

} // namespace vandrel
