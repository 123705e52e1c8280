// The ledger as CSV: the reader's forms, round trips that change nothing,
// bad rows listed by line and column, and the check of a ledger file.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Commands.h"
#include "ledger/LedgerCsv.h"
#include "platform/shell/TerminalText.h"
#include "LedgerTestFiles.h"
#include "ToolTestFiles.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Runs the CSV reader, the CSV text rules and the import, export and check commands inside the
// test process. Thin wrappers give each command string streams and return its exit code and both
// outputs; readAll does the like for the reader. The file tests build a ledger in a temporary
// folder, often change it with plain SQL into something the program's own fields cannot show, then
// compare messages and bytes, mostly in full. Round trips also compare the two ledgers through one
// SQL text, since equal CSV files alone would not prove equal stored values.
ToolRun importCsv(
    const std::string& csv, const std::string& target, bool skipBad = false, bool asStored = false)
{
    std::ostringstream out;
    std::ostringstream err;
    // The options are filled by position. The fourth stays false in every run here; leaving it out
    // would put asStored in its place.
    const int code = ImportCsv({ csv, target, skipBad, false, asStored }, out, err);
    return { code, out.str(), err.str() };
}

ToolRun exportCsv(const std::string& ledger, const std::string& csv)
{
    std::ostringstream out;
    std::ostringstream err;
    // Only the two paths are set and the other options keep their defaults, which is why the test
    // of all columns calls ExportCsv itself.
    const int code = ExportCsv({ ledger, csv }, out, err);
    return { code, out.str(), err.str() };
}

// Findings about the ledger are expected in `out`; `err` is for a check that could not be carried
// out, such as one kept out by a lock.
ToolRun check(const std::string& ledger)
{
    std::ostringstream out;
    std::ostringstream err;
    const int code = CheckLedger(ledger, out, err);
    return { code, out.str(), err.str() };
}

// One record as the reader gave it: the line it began on, its fields, and a problem that is empty
// when the record is well formed. The defaulted comparison lets whole vectors be compared in one
// step.
struct Record {
    int line;
    std::vector<std::string> fields;
    std::string problem;
    friend bool operator==(const Record&, const Record&) = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r)
{
    os << r.line << ":";
    for (const auto& f : r.fields) {
        os << "[" << f << "]";
    }
    return os << " " << r.problem;
}

// Handing the text out a few bytes at a time puts every chunk boundary
// somewhere awkward.
std::vector<Record> readAll(const std::string& text, std::size_t chunk = 3)
{
    std::size_t at = 0;
    // The source hands out the smallest of what fits, the chunk and what is left. Once `at`
    // reaches the end that is 0, which ends the input.
    CsvReader reader([&](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min({ capacity, chunk, text.size() - at });
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return n;
    });
    std::vector<Record> records;
    std::vector<std::string> fields;
    // Line and Problem belong to the record just read and `fields` is used again by the next call,
    // so all three are copied before going on. A record with a problem still counts as read.
    while (reader.Next(fields)) {
        records.push_back({ reader.Line(), fields, reader.Problem() });
    }
    return records;
}

TEST(CsvReader, FormsOfRecordsAndFields)
{
    using R = std::vector<Record>;
    struct Case {
        const char* text;
        R records;
    };
    const Case cases[] = {
        { "a,b\n1,2\n", R { { 1, { "a", "b" }, "" }, { 2, { "1", "2" }, "" } } },
        { "a,b\r\n1,2", R { { 1, { "a", "b" }, "" }, { 2, { "1", "2" }, "" } } },
        { "\xEF\xBB\xBF"
          "a,,\n",
            R { { 1, { "a", "", "" }, "" } } },
        { "\xEF,b\n", R { { 1, { "\xEF", "b" }, "" } } },
        { "\"x, \"\"y\"\"\nz\",2\n3,4\n",
            R { { 1, { "x, \"y\"\nz", "2" }, "" }, { 3, { "3", "4" }, "" } } },
        { "a\n\n\r\nb\n", R { { 1, { "a" }, "" }, { 4, { "b" }, "" } } },
        { "\"\",\"\"\"\"\n", R { { 1, { "", "\"" }, "" } } },
        { "a\"b,c\n", R { { 1, { "a\"b", "c" }, "a quote inside a field that is not quoted" } } },
        { "\"a\"b,c\n", R { { 1, { "ab", "c" }, "text follows a closing quote" } } },
        { "1,\"open\n2,3\n", R { { 1, { "1", "open\n2,3\n" }, "a quoted field is not closed" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One byte at a time splits the byte order mark, "\r\n" and doubled quotes between two
        // calls; 65536 hands over each text whole. The records must not depend on it.
        for (std::size_t chunk : { 1, 3, 1 << 16 }) {
            EXPECT_EQ(readAll(c.text, chunk), c.records) << chunk;
        }
    }
}

// However the bytes come, a record is held only up to its limit; the error
// names the line the record began on.
TEST(CsvReader, ARecordOverItsLimitIsRefusedWithItsLine)
{
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {
        { "a,b\n" + std::string(65, 'x') + "\n", 2 },
        { "a\n\"" + std::string(30, 'x') + "\n" + std::string(40, 'y') + "\"\n", 2 },
        { "a\n\nb\n" + std::string(70, ',') + "\n", 4 },
        { "a\n" + std::string(140, '"') + "\n", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t at = 0;
        CsvReader reader(
            [&](char* buffer, std::size_t capacity) {
                const std::size_t n = std::min({ capacity, std::size_t(7), c.text.size() - at });
                std::copy_n(c.text.data() + at, n, buffer);
                at += n;
                return n;
            },
            7, 64);
        std::vector<std::string> fields;
        try {
            // The records before the long one come back normally, so the loop has to run on until
            // the throw; leaving it in any other way means the limit was not kept.
            while (reader.Next(fields)) { }
            ADD_FAILURE() << "read a record over the limit";
        } catch (const ECsvRecordTooLong& e) {
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line) + ": "),
                std::string::npos);
        }
    }
    // A source that never ends, as /dev/zero: refused once a megabyte is held.
    std::uint64_t handed = 0;
    // Zero bytes hold no line end, so all of it is one record that never finishes. This reader is
    // given no limits and uses its defaults.
    CsvReader endless([&](char* buffer, std::size_t capacity) {
        std::memset(buffer, 0, capacity);
        handed += capacity;
        return capacity;
    });
    std::vector<std::string> fields;
    EXPECT_THROW(endless.Next(fields), ECsvRecordTooLong);
    // The reader may overshoot the limit by at most 65536 bytes, so memory stays bounded however
    // much the source could give.
    EXPECT_LE(handed, CsvReader::kRecordLimit + (1 << 16));
    // The caller is not left with part of the refused record.
    EXPECT_TRUE(fields.empty());
}

// Text a spreadsheet would run gets a ' before it, one that begins with '
// one more, and reading takes exactly one away again.
TEST(CsvText, FormulaTextIsGuardedAndComesBackExactly)
{
    struct Case {
        const char* text;
        const char* field;
    };
    // Only the first character matters for a formula, so "a=b" stays as it is. An empty text
    // becomes a lone ' because an empty field stands for no value at all, and x'41' is guarded
    // because unguarded it is the form of binary data. The guard goes on first and CSV quoting
    // around it, as the HYPERLINK and CR cases show.
    const Case cases[] = {
        { "=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0" },
        { "+1+1", "'+1+1" },
        { "-5 de descuento", "'-5 de descuento" },
        { "@SUM(1)", "'@SUM(1)" },
        { "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"" },
        { "\tTab", "'\tTab" },
        { "\rCR", "\"'\rCR\"" },
        { "'ya con comilla", "''ya con comilla" },
        { "''", "'''" },
        { "'", "''" },
        { "", "'" },
        { "x'41'", "'x'41'" },
        { "Alquiler", "Alquiler" },
        { "a=b", "a=b" },
        { "'a", "''a" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        // The text is appended to what `out` already holds, so each case starts from an empty
        // string.
        AppendCsvText(out, c.text);
        EXPECT_EQ(out, c.field);
        // The two layers come off in reverse order: the reader removes the quotes and CsvFieldText
        // then removes the one guarding '.
        const auto records = readAll(out + "\n");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(CsvFieldText(records[0].fields[0]), c.text);
    }
    // A ' a person typed before an ordinary text stays.
    EXPECT_EQ(CsvFieldText("'hola"), "'hola");
}

TEST(CsvText, AmountsAreExactAndPlain)
{
    // Amounts take the fewest digits that read back as the same double and never an exponent. 0.1
    // + 0.2 is not the double 0.3, so it needs all 17 digits; the sign of a negative zero is
    // dropped.
    EXPECT_EQ(CsvAmountText(1500.25), "1500.25");
    EXPECT_EQ(CsvAmountText(-0.01), "-0.01");
    EXPECT_EQ(CsvAmountText(-0.0), "0");
    EXPECT_EQ(CsvAmountText(1e20), "100000000000000000000");
    EXPECT_EQ(CsvAmountText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(CsvAmountText(1e-7), "0.0000001");
}

// googletest makes a new fixture object for each test, so each one has its own folder and the
// names can repeat. file() only forms a path; it creates nothing.
class CsvFiles : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }
    TempDir dir;
};

// Ledger to CSV to ledger to CSV: both CSV files and every stored value the same.
TEST_F(CsvFiles, RoundTripChangesNothing)
{
    // Chosen for what could get lost: separators, quotes and both kinds of line break inside a
    // text, blanks at its ends, characters outside ASCII, missing values, a stored zero beside
    // them, the first and last dates, and amounts that need many digits.
    CreateLedgerFile(file("vdr.db"),
        {
            Entry(
                "2024-01-10", "Comas, \"comillas\" y\nsaltos\r\nde línea", 0.1 + 0.2, std::nullopt),
            Entry(nullptr, "Ñandú € ¿sí? 漢字", std::nullopt, -12.5),
            Entry("0001-01-01", nullptr, 1e-7, 0.0),
            Entry("9999-12-31", " espacios ", 1e15, 123456789.123456),
        });
    ASSERT_EQ(exportCsv(file("vdr.db"), file("a.csv")).code, 0);
    const ToolRun imported = importCsv(file("a.csv"), file("copy.db"));
    ASSERT_EQ(imported.code, 0) << imported.err;
    ASSERT_EQ(exportCsv(file("copy.db"), file("b.csv")).code, 0);
    EXPECT_EQ(ReadBytes(file("a.csv")), ReadBytes(file("b.csv")));

    // quote() writes a missing value as the word NULL. Without it one NULL would make the whole
    // joined row NULL, and group_concat would skip that row without a sign.
    const char* sql = "SELECT group_concat(quote(ID) || quote(Fecha) || quote(Concepto) || "
                      "quote(Debe) || quote(Haber), '|') FROM vdr";
    SQLite::Database original(file("vdr.db"), SQLite::OPEN_READONLY);
    SQLite::Database copy(file("copy.db"), SQLite::OPEN_READONLY);
    EXPECT_EQ(original.execAndGet(sql).getString(), copy.execAndGet(sql).getString());
}

TEST_F(CsvFiles, ColumnsInAnyOrderAndEmptyIdsStayEmpty)
{
    // The header is matched by name whatever the case, so "haber" in first place is found. In the
    // first row 5 goes to Haber and 7 to ID; the second row has no ID and must not be given one.
    WriteBytes(
        file("in.csv"), "haber,Concepto,Fecha,Debe,ID,Nota\n5,Uno,2024-03-01,,7,x\n,Dos,,1.5,,y\n");
    const ToolRun r = importCsv(file("in.csv"), file("vdr.db"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("left out: Nota"), std::string::npos) << r.out;
    ASSERT_EQ(exportCsv(file("vdr.db"), file("out.csv")).code, 0);
    EXPECT_EQ(ReadBytes(file("out.csv")),
        "ID,Fecha,Concepto,Debe,Haber\n7,2024-03-01,Uno,,5\n,,Dos,1.5,\n");
}

// IDs that fall (1, then 0) make the import read the file a second time;
// each bad row is still listed once.
TEST_F(CsvFiles, EveryBadRowIsListedAndNothingWritten)
{
    WriteBytes(file("in.csv"),
        "ID,Fecha,Concepto,Debe,Haber\n"
        "1,2024-01-01,Bien,1,\n"
        "2,2024-13-01,Mes,1.2.3,\n"
        "x,2024-01-02,Bien,,\n"
        "0,2024-01-03,\"dos\nlíneas\",,\n"
        "5,2024-01-04,Corta,1\n"
        "8,2024-01-07,Mitad \xed\xa0\x80 suelta,,\n"
        "6,2024-01-05,"
            + std::string(81, 'a')
            + ",,\n"
              "7,2024-01-06,\"sin cerrar,,\n");
    const ToolRun r = importCsv(file("in.csv"), file("vdr.db"));
    EXPECT_EQ(r.code, 1);
    const std::string bad = "vandrel-table: import-csv: " + file("in.csv") + ": ";
    EXPECT_EQ(r.err,
        bad + "line 3: Fecha: '2024-13-01' is not a date in the form YYYY-MM-DD\n" + bad
            + "line 3: Debe: '1.2.3' is not an amount (digits, \".\" before the decimals)\n" + bad
            + "line 4: ID: 'x' is not a whole number\n" + bad
            + "line 7: 4 fields where the header has 5\n" + bad
            + "line 8: Concepto: the text is not UTF-8\n" + bad
            + "line 9: Concepto: 81 characters; the ledger keeps at most 80\n" + bad
            + "line 10: a quoted field is not closed\n" + bad
            + "6 bad rows; nothing was written (--skip-bad imports the good rows, --as-stored "
              "keeps values as they are)\n");
    EXPECT_FALSE(std::filesystem::exists(file("vdr.db")));

    // The same target name can be used again only because the refused import left no file behind;
    // an import does not write over one that exists.
    const ToolRun skipped = importCsv(file("in.csv"), file("vdr.db"), true);
    EXPECT_EQ(skipped.code, 0) << skipped.err;
    EXPECT_NE(skipped.out.find("Left out 6 bad rows"), std::string::npos) << skipped.out;
    ASSERT_EQ(exportCsv(file("vdr.db"), file("out.csv")).code, 0);
    // The rows keep the order of the file, 1 before 0, and are not sorted by ID.
    EXPECT_EQ(ReadBytes(file("out.csv")),
        "ID,Fecha,Concepto,Debe,Haber\n1,2024-01-01,Bien,1,\n0,2024-01-03,\"dos\nlíneas\",,\n");
}

TEST_F(CsvFiles, HeaderAndTargetProblemsStopBeforeWriting)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // The last header names all five columns and then "debe", which counts as Debe again because
    // case does not matter.
    const Case cases[] = {
        { "", "in.csv: is empty" },
        { "ID,Fecha,Concepto,Debe\n", "The header row has no column Haber" },
        { "ID,Fecha,Concepto,Debe,Haber,debe\n", "names the column Debe twice" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteBytes(file("in.csv"), c.text);
        const ToolRun r = importCsv(file("in.csv"), file("vdr.db"));
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // This also keeps the cases independent: a file left by one would be a second reason for
        // the next to fail.
        EXPECT_FALSE(std::filesystem::exists(file("vdr.db")));
    }
    // The header is complete this time. What stands in the way is the target, whose bytes must
    // outlast the refusal.
    WriteBytes(file("in.csv"), "ID,Fecha,Concepto,Debe,Haber\n");
    WriteBytes(file("vdr.db"), "keep me");
    EXPECT_EQ(importCsv(file("in.csv"), file("vdr.db")).code, 1);
    EXPECT_EQ(ReadBytes(file("vdr.db")), "keep me");
}

TEST_F(CsvFiles, ExportNeverOverwritesTheLedgerAndKeepsAnOldCsvOnFailure)
{
    CreateLedgerFile(file("vdr.db"), { Entry("2024-01-10", "Uno", 1.0, std::nullopt) });
    // Taken before the export, so that a ledger opened for writing and cut short would show as a
    // difference.
    const std::string ledger = ReadBytes(file("vdr.db"));
    EXPECT_EQ(exportCsv(file("vdr.db"), file("vdr.db")).code, 1);
    EXPECT_EQ(ReadBytes(file("vdr.db")), ledger);

    WriteBytes(file("old.csv"), "old");
    // The ledger is missing, so the export fails; the old CSV must not have been emptied by then.
    EXPECT_EQ(exportCsv(file("missing.db"), file("old.csv")).code, 1);
    EXPECT_EQ(ReadBytes(file("old.csv")), "old");
}

TEST_F(CsvFiles, CheckFindsDamageAndWrongColumns)
{
    CreateLedgerFile(file("vdr.db"), { Entry("2024-01-10", "Uno", 1.0, std::nullopt) });
    const ToolRun sound = check(file("vdr.db"));
    EXPECT_EQ(sound.code, 0) << sound.out << sound.err;
    EXPECT_NE(sound.out.find("sound, 1 entry"), std::string::npos);

    // Debe is declared TEXT here. The table can be read, but the field cannot be bound to it.
    ExecSql(file("text.db"),
        "CREATE TABLE vdr (ID INTEGER PRIMARY KEY, Fecha DATE, Concepto VARCHAR(80), Debe TEXT, "
        "Haber MONEY)");
    const ToolRun wrongKind = check(file("text.db"));
    EXPECT_EQ(wrongKind.code, 1);
    EXPECT_NE(wrongKind.out.find("Field 'Debe' is not of the expected type"), std::string::npos)
        << wrongKind.out;

    // Many entries, then a page in the middle of the table overwritten.
    std::vector<LedgerEntry> many(2000, Entry("2024-01-10", "Una entrada de relleno", 1.0, 2.0));
    CreateLedgerFile(file("big.db"), many);
    std::string bytes = ReadBytes(file("big.db"));
    const std::size_t page = 4096;
    // The write below covers bytes 20480 to 24575. In a shorter file it would run past the end of
    // the string, so the test must stop here and not just note a failure.
    ASSERT_GT(bytes.size(), 8 * page);
    // Counted from 0 this is page 5. The first page, with the file header and the schema, stays
    // whole, so the file still opens and the damage is met further in.
    std::memset(bytes.data() + 5 * page, 0x5A, page);
    WriteBytes(file("big.db"), bytes);
    const ToolRun damaged = check(file("big.db"));
    EXPECT_EQ(damaged.code, 1);
    // The engine's report of several lines is one finding of one line, and
    // the file is named once at its start, not again in the engine's words.
    EXPECT_TRUE(damaged.out.starts_with(file("big.db") + ": Integrity: *** in database main ***; "))
        << damaged.out;
    EXPECT_EQ(damaged.out.find("File: "), std::string::npos) << damaged.out;
    // The second finding comes from reading the entries, which fails as well. The line breaks on
    // both sides make sure it has a line of its own.
    const std::string unopened = ": The table file is damaged. (database disk image is malformed)";
    EXPECT_NE(damaged.out.find("\n" + file("big.db") + unopened + "\n"), std::string::npos)
        << damaged.out;

    // Values another program stored that the fields cannot show.
    CreateLedgerFile(file("odd.db"), { Entry("2024-01-10", "Uno", 1.0, 2.0) });
    // SQLite takes a column's type as a preference only, so text that is no number is kept as text
    // in Debe and Fecha, and the length in VARCHAR(80) is not enforced. The printf call repeats
    // "x" 90 times.
    ExecSql(file("odd.db"),
        "UPDATE vdr SET Fecha = '10/01/2024', Debe = 'mucho', Concepto = printf('%.90c', 'x')");
    const ToolRun odd = check(file("odd.db"));
    EXPECT_EQ(odd.code, 1);
    EXPECT_EQ(odd.out,
        file("odd.db") + ": Entry ID 1: Fecha holds '10/01/2024', which Vandrel shows as empty\n"
            + file("odd.db")
            + ": Entry ID 1: Concepto has 90 characters; Vandrel shows the first 80\n"
            + file("odd.db") + ": Entry ID 1: Debe holds 'mucho', which Vandrel shows as empty\n");

    // A Paradox table may carry the same .db ending. The check has to recognise it and name the
    // subcommand that imports it.
    WriteBytes(file("old.db"), ReadBytes(ParadoxFixture("ledger.db")));
    const ToolRun legacy = check(file("old.db"));
    EXPECT_EQ(legacy.code, 1);
    EXPECT_NE(legacy.out.find("import-paradox"), std::string::npos);
    EXPECT_EQ(check(file("none.db")).code, 1);
}

// Another program's write lock on the ledger, which keeps readers out too:
// a lock shorter than the busy wait is waited for like any other
// subcommand waits; a longer one is the check's own failure, said once on
// standard error, not a finding.
TEST_F(CsvFiles, CheckWaitsOutAShortLockAndReportsALongOne)
{
    CreateLedgerFile(file("vdr.db"), { Entry("2024-01-10", "Uno", 1.0, std::nullopt) });
    SQLite::Database other(file("vdr.db"), SQLite::OPEN_READWRITE);

    other.exec("BEGIN EXCLUSIVE");
    // The connection is used by this thread alone while the check runs on the main one. 200 ms is
    // meant to be shorter than the time the check waits for a lock.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.exec("COMMIT");
    });
    const ToolRun shortLock = check(file("vdr.db"));
    // Joined before `other` is used again, and before `release` is destroyed: destroying a thread
    // that is still joinable ends the program.
    release.join();
    EXPECT_EQ(shortLock.code, 0) << shortLock.out << shortLock.err;
    EXPECT_EQ(shortLock.out, file("vdr.db") + ": sound, 1 entry.\n");
    EXPECT_EQ(shortLock.err, "");

    // This time nobody lets go while the check runs, so it has to give up by itself. The lock is
    // released only after it has returned.
    other.exec("BEGIN EXCLUSIVE");
    const ToolRun longLock = check(file("vdr.db"));
    other.exec("COMMIT");
    EXPECT_EQ(longLock.code, 1);
    EXPECT_EQ(longLock.out, "");
    EXPECT_EQ(longLock.err,
        "vandrel-table: check: " + file("vdr.db") + ": The table is locked by another program.\n");
}

// One ledger with one of each thing check looks for: every one is listed,
// each with its entry.
TEST_F(CsvFiles, CheckListsEveryFindingAtOnce)
{
    // Imported from CSV because the IDs matter: 1 twice, one empty, and one that is 807 below
    // 9223372036854775807, so within the 1000 the check warns of.
    WriteBytes(file("in.csv"),
        "ID,Fecha,Concepto,Debe,Haber\n"
        "1,2024-01-01,Uno,1,\n"
        "1,2024-01-02,Otro uno,2,\n"
        ",2024-01-03,Sin número,,\n"
        "9223372036854775000,2024-01-04,Casi el último,,\n"
        "7,2024-01-05,Fecha rara,,\n"
        "8,2024-01-06,Importe raro,,\n"
        "9,2024-01-07,Largo,,\n");
    ASSERT_EQ(importCsv(file("in.csv"), file("vdr.db")).code, 0);
    // These values would be refused as bad rows by the import, so they are put in afterwards,
    // found by their IDs.
    ExecSql(file("vdr.db"),
        "UPDATE vdr SET Fecha = '10/01/2024' WHERE ID = 7;"
        "UPDATE vdr SET Haber = 'mucho', Debe = -1.5e300 WHERE ID = 8;"
        "UPDATE vdr SET Concepto = printf('%.90c', 'x') WHERE ID = 9;");
    const ToolRun r = check(file("vdr.db"));
    EXPECT_EQ(r.code, 1);
    const std::string f = file("vdr.db") + ": ";
    // Entries are reported in stored order and, within one, by column. The repeated ID comes last,
    // since it is known only after all entries are read. An entry without an ID is named by its
    // row, here the third. The size of an amount counts without its sign, so -1.5e300 is too
    // large.
    EXPECT_EQ(r.out,
        f + "Entry at row 3 (no ID): ID is empty\n" + f
            + "Entry ID 9223372036854775000: ID is within 1000 of the largest the ledger can "
              "number; new entries may find no number left\n"
            + f + "Entry ID 7: Fecha holds '10/01/2024', which Vandrel shows as empty\n" + f
            + "Entry ID 8: Debe holds -1.5e+300, more than an amount Vandrel can add holds\n" + f
            + "Entry ID 8: Haber holds 'mucho', which Vandrel shows as empty\n" + f
            + "Entry ID 9: Concepto has 90 characters; Vandrel shows the first 80\n" + f
            + "Entry ID 1: 2 entries have this ID\n");
    EXPECT_EQ(r.err, "");

    // Every column the program cannot bind, not only the first.
    ExecSql(file("kinds.db"),
        "CREATE TABLE vdr (ID INTEGER PRIMARY KEY, Fecha TEXT, Concepto VARCHAR(40), Haber MONEY)");
    const ToolRun kinds = check(file("kinds.db"));
    EXPECT_EQ(kinds.code, 1);
    EXPECT_EQ(kinds.out,
        file("kinds.db") + ": Field 'Fecha' is not of the expected type\n" + file("kinds.db")
            + ": Field 'Concepto' is not of the expected type\n" + file("kinds.db")
            + ": Table1: Field 'Debe' not found\n");
}

// Every odd value another program can store comes out exactly as stored,
// each one the fields cannot show named on standard error by entry and
// column, and the CSV reads back to the same stored values.
TEST_F(CsvFiles, ExportWritesEveryValueAsStored)
{
    // The entries are numbered from 1 in this order; the updates below rely on it.
    CreateLedgerFile(file("vdr.db"),
        {
            Entry("2024-01-10", "=cmd|' /C calc'!A0", 0.1 + 0.2, std::nullopt),
            Entry("2024-01-11", "Normal", 1.5, 2.0),
            Entry("2024-01-12", "Largo", std::nullopt, std::nullopt),
            Entry("2024-01-13", "Blob", std::nullopt, std::nullopt),
            Entry("2024-01-14", "x", 1e300, -0.0),
        });
    // Text, binary data and a number with decimals in columns meant for something else, an empty
    // text as opposed to a missing one, and an entry with the largest ID there can be.
    ExecSql(file("vdr.db"),
        "UPDATE vdr SET Debe = 'mucho', Fecha = '10/01/2024' WHERE ID = 2;"
        "UPDATE vdr SET Concepto = printf('%.10000c', 'x') WHERE ID = 3;"
        "UPDATE vdr SET Haber = x'00ff41' WHERE ID = 4;"
        "UPDATE vdr SET Concepto = '' WHERE ID = 5;"
        "INSERT INTO vdr (ID, Fecha) VALUES (9223372036854775807, 45000.5);");
    const ToolRun r = exportCsv(file("vdr.db"), file("out.csv"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string prefix = "vandrel-table: export-csv: " + file("vdr.db") + ": ";
    const std::string tail = ", which Vandrel cannot show; written as stored\n";
    // Five lines for four entries, as entry 2 has two odd values. The guarded formula and the
    // empty text of entry 5 are not named: the fields can show both. A long text is cut to 40
    // characters in the message only.
    EXPECT_EQ(r.err,
        prefix + "Entry ID 2: Fecha holds '10/01/2024'" + tail + prefix
            + "Entry ID 2: Debe holds 'mucho'" + tail + prefix + "Entry ID 3: Concepto holds '"
            + std::string(40, 'x') + "...'" + tail + prefix
            + "Entry ID 4: Haber holds binary data of 3 bytes" + tail + prefix
            + "Entry ID 9223372036854775807: Fecha holds 45000.5" + tail);
    // The file holds the values in full: all 10000 characters, binary data as x'00ff41', the empty
    // text as a lone ' and a missing value as nothing. The 1e300 is written with all its digits
    // and ".0".
    const std::string expected = "ID,Fecha,Concepto,Debe,Haber\n"
                                 "1,2024-01-10,'=cmd|' /C calc'!A0,0.30000000000000004,\n"
                                 "2,10/01/2024,Normal,mucho,2\n"
                                 "3,2024-01-12,"
        + std::string(10000, 'x')
        + ",,\n"
          "4,2024-01-13,Blob,,x'00ff41'\n"
          "5,2024-01-14,',"
        + CsvAmountText(1e300)
        + ".0,0\n"
          "9223372036854775807,45000.5,,,\n";
    EXPECT_EQ(ReadBytes(file("out.csv")), expected);

    // typeof() adds the storage class to each value, so a number that came back as text, or the
    // other way round, makes the two ledgers differ.
    const char* sql = "SELECT group_concat(quote(ID) || typeof(ID) || quote(Fecha) || typeof(Fecha)"
                      " || quote(Concepto) || quote(Debe) || typeof(Debe) || quote(Haber) || "
                      "typeof(Haber), '|') FROM vdr";
    // Without --as-stored the rows the fields cannot read are bad, and say
    // how to keep them.
    const ToolRun refused = importCsv(file("out.csv"), file("copy.db"));
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("--as-stored keeps values as they are"), std::string::npos);
    // The refused import wrote no copy.db, so the name is still free for this one.
    const ToolRun back = importCsv(file("out.csv"), file("copy.db"), false, true);
    ASSERT_EQ(back.code, 0) << back.err;
    // A total past what Currency holds is the shortest text of its double,
    // not the hundreds of digits of its positional form.
    EXPECT_NE(back.out.find("; Debe total 1e+300, Haber total 2.00.\n"), std::string::npos)
        << back.out;
    EXPECT_NE(back.err.find("vandrel-table: import-csv: " + file("out.csv")
                  + ": line 5: Haber: 'x'00ff41'' is not an amount"),
        std::string::npos)
        << back.err;
    SQLite::Database original(file("vdr.db"), SQLite::OPEN_READONLY);
    SQLite::Database copy(file("copy.db"), SQLite::OPEN_READONLY);
    EXPECT_EQ(original.execAndGet(sql).getString(), copy.execAndGet(sql).getString());
    ASSERT_EQ(exportCsv(file("copy.db"), file("again.csv")).code, 0);
    EXPECT_EQ(ReadBytes(file("again.csv")), expected);
}

} // namespace

namespace {

// The values export-csv could not write exactly, each listed on standard
// error where it needs to be, and read back as stored with --as-stored.
TEST_F(CsvFiles, OddValuesComeBackExactlyAndAreListed)
{
    CreateLedgerFile(file("vdr.db"),
        {
            Entry("2024-01-10", "Infinitos", std::nullopt, std::nullopt),
            Entry("2024-01-11", "Textos", std::nullopt, std::nullopt),
            Entry("2024-01-12", "Largo", std::nullopt, std::nullopt),
            Entry("2024-01-13", "Raro", std::nullopt, std::nullopt),
        });
    // 9e999 is too large for a double and becomes infinity, while entry 2 holds the words as text.
    // The casts turn raw bytes into text that holds NUL characters in Concepto and a byte that is
    // not UTF-8 in Nota.
    ExecSql(file("vdr.db"),
        "ALTER TABLE vdr ADD COLUMN Nota TEXT;"
        "UPDATE vdr SET Debe = -9e999, Haber = 9e999, Nota = 'ver' WHERE ID = 1;"
        "UPDATE vdr SET Debe = 'Infinity', Haber = 'NaN' WHERE ID = 2;"
        "UPDATE vdr SET Concepto = printf('%.10000000c', 'x') WHERE ID = 3;"
        "UPDATE vdr SET Concepto = CAST(x'41004200' AS TEXT), Nota = CAST(x'41ff42' AS TEXT) "
        "WHERE ID = 4;");
    const ToolRun r = exportCsv(file("vdr.db"), file("out.csv"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string prefix = "vandrel-table: export-csv: " + file("vdr.db") + ": ";
    const std::string shown = ", which Vandrel cannot show; written as stored\n";
    // The line of entry 3 adds up to 10000016 bytes: "3," is 2, the date and its comma 11, the
    // text 10000000, the two commas after it 2 and the line end 1.
    EXPECT_EQ(r.err,
        prefix + "column Nota is not exported (--all-columns writes it after the five)\n" + prefix
            + "Entry ID 3: Concepto holds '" + std::string(40, 'x') + "...'" + shown + prefix
            + "Entry ID 3: its line is 10000016 bytes, more than import-csv reads without "
              "--as-stored (1 MB)\n"
            + prefix + "Entry ID 4: Concepto holds a NUL character; written as stored\n");
    const std::string csv = ReadBytes(file("out.csv"));
    EXPECT_NE(csv.find("\n1,2024-01-10,Infinitos,-Infinity,Infinity\n"), std::string::npos);
    // The ' tells the text from the number: Infinity without it, as in entry 1, is read back as an
    // amount.
    EXPECT_NE(csv.find("\n2,2024-01-11,Textos,'Infinity,'NaN\n"), std::string::npos);

    // Reading as stored also lifts the limit on a record's length, without which entry 3 could not
    // come back.
    const ToolRun back = importCsv(file("out.csv"), file("copy.db"), false, true);
    ASSERT_EQ(back.code, 0) << back.err;
    // Concepto goes through hex() because quote() ends a text at its first NUL, which would hide a
    // loss in entry 4. hex() gives nothing for a missing value as well as for an empty text, so
    // typeof() stands beside it.
    const char* sql = "SELECT group_concat(quote(ID) || quote(Fecha) || hex(Concepto) || "
                      "typeof(Concepto) || quote(Debe) || typeof(Debe) || quote(Haber) || "
                      "typeof(Haber), '|') FROM vdr";
    SQLite::Database original(file("vdr.db"), SQLite::OPEN_READONLY);
    SQLite::Database copy(file("copy.db"), SQLite::OPEN_READONLY);
    EXPECT_EQ(original.execAndGet(sql).getString(), copy.execAndGet(sql).getString());

    // Asked for, the other columns follow the five, each value as stored.
    std::ostringstream out;
    std::ostringstream err;
    ExportCsvOptions all { file("vdr.db"), file("all.csv") };
    all.allColumns = true;
    ASSERT_EQ(ExportCsv(all, out, err), 0) << err.str();
    const std::string wide = ReadBytes(file("all.csv"));
    EXPECT_TRUE(wide.starts_with("ID,Fecha,Concepto,Debe,Haber,Nota\n"
                                 "1,2024-01-10,Infinitos,-Infinity,Infinity,ver\n"));
    // The length is given because the literal holds NUL characters, and a string built without it
    // would end at the first. Change the text and the 25 must be counted again.
    EXPECT_TRUE(wide.ends_with(std::string("\n4,2024-01-13,A\0B\0,,,A\xff"
                                           "B\n",
        25)));
    EXPECT_NE(err.str().find("Entry ID 4: Nota holds text that is not UTF-8; written as stored"),
        std::string::npos)
        << err.str();
    // The notice is about a column left out, so it must be gone once the column is written.
    EXPECT_EQ(err.str().find("is not exported"), std::string::npos);
}

} // namespace

namespace {

TEST_F(CsvFiles, CheckNamesTriggersAndViewsOnTheLedger)
{
    CreateLedgerFile(file("vdr.db"), { Entry("2024-01-10", "Uno", 1.0, std::nullopt) });
    // Only the first trigger and the view "resumen" concern the ledger's table, the view naming it
    // in capitals and brackets. The trigger on "otra" and the view whose own name merely begins
    // with vdr must not be reported.
    ExecSql(file("vdr.db"),
        "CREATE TRIGGER borra_uno AFTER INSERT ON vdr BEGIN DELETE FROM vdr WHERE ID = 1; END;"
        "CREATE TABLE otra (x);"
        "CREATE TRIGGER ajena AFTER INSERT ON otra BEGIN SELECT 1; END;"
        "CREATE VIEW \"resumen\" AS SELECT sum(Debe) FROM [VDR];"
        "CREATE VIEW vdrx AS SELECT * FROM otra;");
    const ToolRun r = check(file("vdr.db"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out,
        file("vdr.db")
            + ": has 1 trigger on vdr: borra_uno; the file runs it at every write, and neither "
              "Vandrel nor vandrel-table sees what it changes\n"
            + file("vdr.db") + ": has 1 view on vdr: resumen\n");
}

// What check prints of a ledger's values and names reaches a terminal with
// its control characters shown, and anything else as the bytes they are.
TEST_F(CsvFiles, CheckShowsControlCharactersOnATerminalOnly)
{
    CreateLedgerFile(file("vdr.db"), { Entry("2024-01-10", "Uno", 1.0, std::nullopt) });
    // char(27) is the escape character, which with "[31m" would turn a terminal's text red.
    ExecSql(file("vdr.db"), "UPDATE vdr SET Debe = 'A' || char(27) || '[31mRED'");
    for (const bool terminal : { true, false }) {
        std::ostringstream out;
        std::ostringstream err;
        // Marks the stream as one shown on a terminal, so a string stream can play both parts. The
        // finding and the exit code are the same either way; only the bytes written differ.
        SetShownOnTerminal(out, terminal);
        EXPECT_EQ(CheckLedger(file("vdr.db"), out, err), 1);
        EXPECT_NE(
            out.str().find(terminal ? "Debe holds 'A\\x1b[31mRED'" : "Debe holds 'A\x1b[31mRED'"),
            std::string::npos)
            << out.str();
    }
}

} // namespace
