// Paradox tables into ledgers: the fixtures exactly, damaged copies refused
// with a clear error and no file left, and the program's word on a legacy
// vdr.db.

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "Commands.h"
#include "LedgerImport.h"
#include "LedgerTestFiles.h"
#include "ToolTestFiles.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/ParadoxTable.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Runs the import in-process with both output streams captured, so a test can check the exit code,
// the summary and the error text separately. Zero for either code page means that none was given
// on the command line.
ToolRun importParadox(
    const std::string& source, const std::string& target, int codePage = 0, int forceCodePage = 0)
{
    std::ostringstream out;
    std::ostringstream err;
    const int code = ImportParadox({ source, target, codePage, false, forceCodePage }, out, err);
    return { code, out.str(), err.str() };
}

// Turns a ledger into CSV text so results can be compared byte for byte. The CSV goes to a folder
// of its own, which keeps it out of the callers' file counts, and it is read before that folder is
// destroyed. The check is EXPECT rather than ASSERT because ASSERT can only be used in a function
// that returns void.
std::string exportCsv(const std::string& ledger)
{
    std::ostringstream out;
    std::ostringstream err;
    TempDir dir;
    const std::string csv = dir.file("out.csv");
    EXPECT_EQ(ExportCsv({ ledger, csv }, out, err), 0) << err.str();
    return ReadBytes(csv);
}

// Counts every entry directly in the folder, whatever its name, so a temporary or journal file
// left behind shows up as well as an unfinished target.
std::size_t filesIn(const TempDir& dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++n;
    }
    return n;
}

// Overwrites bytes in place and never lengthens the string, so offsets after the patch stay valid.
// The range must lie inside the string, since operator[] does not check it. Multi-byte header
// values are passed low byte first by the caller: 932 is 0x03A4 and goes in as 0xA4, 0x03.
void patch(std::string& bytes, std::size_t at, std::initializer_list<unsigned char> values)
{
    for (unsigned char v : values) {
        bytes[at++] = static_cast<char>(v);
    }
}

// ledger.db: a 2048-byte header, its field descriptors at 0x78, one data
// block of 3072 bytes at 0x800, records of 104 bytes from 0x806.
constexpr std::size_t kBlock = 0x800;
// Six bytes of block header come before the records. Within a record ID is at +0 (4 bytes), Fecha
// at +4 (4), Concepto at +8 (80), Debe at +88 (8) and Haber at +96 (8), which adds up to 104. The
// tests below reach single fields through these offsets.
constexpr std::size_t kFirstRecord = kBlock + 6;

TEST(ParadoxImport, FixturesComeOutAsTheirExpectedCsv)
{
    for (const char* name : { "ledger", "bulk" }) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string source = ParadoxFixture(std::string(name) + ".db");
        // Taken before the import and compared at the end, to show that converting to another path
        // leaves the source table untouched.
        const std::string before = ReadBytes(source);
        const ToolRun r = importParadox(source, dir.file("vdr.db"));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(exportCsv(dir.file("vdr.db")),
            ReadBytes(ParadoxFixture(std::string(name) + ".expected.csv")));
        EXPECT_EQ(ReadBytes(source), before);
    }
}

TEST(ParadoxImport, SummaryGivesEntriesDatesAndTotals)
{
    TempDir dir;
    const ToolRun r = importParadox(ParadoxFixture("ledger.db"), dir.file("vdr.db"));
    EXPECT_NE(
        r.out.find("5 entries, 0001-01-01 to 2024-02-29; Debe total 1000001500.24, Haber total "
                   "12345999.01"),
        std::string::npos)
        << r.out;
}

// IDs out of order keep both their values and the table's order, and the
// program goes on numbering above the highest.
TEST(ParadoxImport, TheProgramOpensTheResultWithEveryEntryInItsPlace)
{
    TempDir dir;
    ASSERT_EQ(importParadox(ParadoxFixture("ledger.db"), dir.file("vdr.db")).code, 0);
    LedgerTable ledger;
    ledger.Table1.TableName = dir.file("vdr.db");
    ledger.Table1.Open();
    std::vector<std::int64_t> ids;
    for (ledger.Table1.First(); !ledger.Table1.Eof(); ledger.Table1.Next()) {
        ids.push_back(ledger.Table1ID.AsInteger());
    }
    // The expected order is the table's own, not sorted by ID: 100 comes before 4. Sorting on
    // import would still keep every value but fail here.
    EXPECT_EQ(ids, (std::vector<std::int64_t> { 1, 2, 3, 100, 4 }));
    ledger.Table1.SetRecNo(2);
    EXPECT_EQ(ledger.Table1Concepto.AsString(),
        "Compra de Ñandú: añejo, pingüino, café, ¿cuánto? ¡sí! €");
    ledger.Table1.Append();
    ledger.Table1Concepto.SetAsString("Nuevo");
    ledger.Table1.Post();
    // Post leaves the new entry current, so this reads the ID it was given. The last row has ID 4,
    // so 101 shows that numbering continues from the highest ID, 100, and not from the last one.
    EXPECT_EQ(ledger.Table1ID.AsInteger(), 101);
}

TEST(ParadoxImport, DamagedCopiesAreRefusedAndLeaveNoFile)
{
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* error;
    };
    // Each case damages one thing in a fresh copy of a good table, and names a fragment of the
    // error it must give. The cuts fall on different sides of the layout: 60 bytes is less than
    // the fixed header, 1000 less than the 2048-byte header, and 4000 less than the 5120 bytes of
    // header plus block. Record size 0x69 is 105, one more than the fields' 104. "Fechx" keeps the
    // name's length, so nothing after it moves.
    const Case cases[] = {
        { "cut inside the fixed header", [](std::string& b) { b.resize(60); }, "too short" },
        { "cut inside the header", [](std::string& b) { b.resize(1000); }, "cut short" },
        { "cut inside the data block", [](std::string& b) { b.resize(4000); }, "cut short" },
        { "an index file", [](std::string& b) { patch(b, 0x04, { 1 }); }, "index file" },
        { "not Paradox at all", [](std::string& b) { b.replace(0, 16, "SQLite format 3"); },
            "not a Paradox table" },
        { "password protected",
            [](std::string& b) {
                patch(b, 0x5C, { 0x12, 0x34 });
            },
            "password protected" },
        { "record size against fields", [](std::string& b) { patch(b, 0x00, { 0x69 }); },
            "record size" },
        { "a date of five bytes",
            [](std::string& b) {
                // The second descriptor is Fecha's. Five bytes there also make the fields add up
                // to 105, so the descriptor has to be judged before the record size for this
                // message to appear.
                patch(b, 0x78 + 2, { 0x02, 5 });
            },
            "impossible descriptor" },
        { "no Fecha", [](std::string& b) { b.replace(b.find("Fecha"), 5, "Fechx"); },
            "no column Fecha" },
        { "blocks in a loop",
            [](std::string& b) {
                // The block's first two bytes number the block that follows it. Block 1 is the
                // only one, so it now points to itself, and a reader that simply followed the
                // chain would not end.
                patch(b, kBlock, { 1, 0 });
            },
            "loops back" },
        { "a block over-full",
            [](std::string& b) {
                // 0x7FF0 is 32752 bytes of records, about 315 of them, where the 3066 bytes after
                // the block header hold at most 29.
                patch(b, kBlock + 4, { 0xF0, 0x7F });
            },
            "claims more records" },
        { "a date of day 0",
            [](std::string& b) {
                // These four bytes encode the number 0, which is a value and not a blank: a blank
                // date is four zero bytes. Day numbers start at 1, so the entry is refused and
                // named by its position and ID.
                patch(b, kFirstRecord + 4, { 0x80, 0, 0, 0 });
            },
            "Entry 1 (ID 1), Fecha: day number 0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string bytes = ReadBytes(ParadoxFixture("ledger.db"));
        c.damage(bytes);
        WriteBytes(dir.file("old.db"), bytes);
        const ToolRun r = importParadox(dir.file("old.db"), dir.file("vdr.db"));
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // Exactly one newline means the whole error is a single line, with no second message after
        // it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("vdr.db")));
        // The damaged source is the one file allowed to remain, so a leftover under any other name
        // fails too.
        EXPECT_EQ(filesIn(dir), 1u);
    }
}

// A kind the ledger cannot hold is named with its column, even where the
// record size still fits (an 8-byte timestamp in place of money).
TEST(ParadoxImport, ColumnOfAnotherKindIsNamed)
{
    TempDir dir;
    std::string bytes = ReadBytes(ParadoxFixture("ledger.db"));
    // Descriptors take two bytes, kind then size, so this is the fourth, Debe. The size stays 8
    // and the record still adds up to 104, which lets the import get past the size check to the
    // column's kind.
    patch(bytes, 0x78 + 3 * 2, { 0x15, 8 });
    WriteBytes(dir.file("old.db"), bytes);
    const ToolRun r = importParadox(dir.file("old.db"), dir.file("vdr.db"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("The column Debe is timestamp; the ledger takes money or number there."),
        std::string::npos)
        << r.err;
}

TEST(ParadoxImport, LongIntegerIdAndNumberAmountsAreTakenToo)
{
    TempDir dir;
    std::string bytes = ReadBytes(ParadoxFixture("ledger.db"));
    // Only the declared kind of ID changes. A long integer is stored in the same four bytes, so
    // the records need no edit and the expected CSV stays the same.
    patch(bytes, 0x78, { 0x04, 4 });
    // Haber, the fifth descriptor, becomes a number; its eight stored bytes read the same as they
    // did for money.
    patch(bytes, 0x78 + 4 * 2, { 0x06, 8 });
    WriteBytes(dir.file("old.db"), bytes);
    ASSERT_EQ(importParadox(dir.file("old.db"), dir.file("vdr.db")).code, 0);
    EXPECT_EQ(exportCsv(dir.file("vdr.db")), ReadBytes(ParadoxFixture("ledger.expected.csv")));
}

// Versions before 7 keep 79 bytes for the table's name where 7 keeps 261;
// versions 3.x also lack the part of the header from 0x58 to 0x77, and with
// it the code page. ledger.db's name, "ASIENTOS", leaves the rest zero.
TEST(ParadoxImport, OlderHeaderLayoutsReadTheSame)
{
    struct Case {
        const char* what;
        unsigned char version;
        bool shortHeader;
    };
    for (const Case c : { Case { "4.x", 0x09, false }, Case { "3.5", 0x04, true } }) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string v7 = ReadBytes(ParadoxFixture("ledger.db"));
        std::string header = v7.substr(0, 0x800);
        // 0x78 + 5 * 2 + 4 + 5 * 4 = 0x9A, with pointers of four bytes.
        const std::size_t tableName = 0x9A; // after 5 descriptors, a pointer and 5 pointers
        // The name has to be shortened before the 3.x cut below: that cut moves everything behind
        // it down by 32 bytes, and 0x9A would then miss the name.
        header.erase(tableName + 79, 261 - 79);
        if (c.shortHeader) {
            header.erase(0x58, 0x78 - 0x58);
        }
        // Padding back to 2048 bytes keeps the data block at 0x800, where the header's size field
        // still places it.
        header.resize(0x800, '\0');
        header[0x39] = static_cast<char>(c.version);
        WriteBytes(dir.file("old.db"), header + v7.substr(0x800));
        // The short header has lost its code page, so 1252 must be supplied for it; the 4.x header
        // still names its own.
        const ToolRun r
            = importParadox(dir.file("old.db"), dir.file("vdr.db"), c.shortHeader ? 1252 : 0);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(exportCsv(dir.file("vdr.db")), ReadBytes(ParadoxFixture("ledger.expected.csv")));
    }
}

TEST(ParadoxImport, BlocksCountWhenTheHeaderDisagrees)
{
    TempDir dir;
    std::string bytes = ReadBytes(ParadoxFixture("ledger.db"));
    // The entry count is four bytes, low byte first. A wrong count is reported in the summary but
    // does not fail the import, and the rows actually found are all kept.
    patch(bytes, 0x06, { 7, 0, 0, 0 });
    WriteBytes(dir.file("old.db"), bytes);
    const ToolRun r = importParadox(dir.file("old.db"), dir.file("vdr.db"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("header counts 7 entries but its data blocks hold 5"), std::string::npos)
        << r.out;
    EXPECT_EQ(CountRows(dir.file("vdr.db")), 5);
}

TEST(ParadoxImport, TextWithoutACodePageNeedsOneGiven)
{
    TempDir dir;
    std::string bytes = ReadBytes(ParadoxFixture("ledger.db"));
    // Zero means that the table names no code page. With accented text in it the import must ask
    // rather than guess.
    patch(bytes, 0x6A, { 0, 0 });
    // A byte cp1252 leaves undefined becomes U+FFFD, not a lost field.
    patch(bytes, kFirstRecord + 8, { 0x81 });
    WriteBytes(dir.file("old.db"), bytes);
    const ToolRun refused = importParadox(dir.file("old.db"), dir.file("vdr.db"));
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("--codepage"), std::string::npos) << refused.err;

    // The same target can be used again because the refused run left no file there.
    ASSERT_EQ(importParadox(dir.file("old.db"), dir.file("vdr.db"), 1252).code, 0);
    std::string expected = ReadBytes(ParadoxFixture("ledger.expected.csv"));
    // The patched byte was the "A" of "Apertura" in the first record. One byte is replaced by the
    // three that encode U+FFFD in UTF-8, and the rest of the text must survive.
    expected.replace(expected.find("Apertura"), 1, "\xEF\xBF\xBD");
    EXPECT_EQ(exportCsv(dir.file("vdr.db")), expected);
}

// The table's own code page is the one used; --codepage is only for a table
// that names none, and overriding a named one takes --force-codepage.
TEST(ParadoxImport, TheTablesOwnCodePageWinsUnlessForced)
{
    TempDir dir;
    const std::string expected = ReadBytes(ParadoxFixture("ledger.expected.csv"));
    // 850 is given but must have no effect: the output equals the expected CSV, and a note says
    // which page was used instead.
    const ToolRun given = importParadox(ParadoxFixture("ledger.db"), dir.file("a.db"), 850);
    ASSERT_EQ(given.code, 0) << given.err;
    EXPECT_EQ(exportCsv(dir.file("a.db")), expected);
    EXPECT_NE(
        given.out.find("Note: the table names code page 1252, which was used"), std::string::npos)
        << given.out;

    const ToolRun forced = importParadox(ParadoxFixture("ledger.db"), dir.file("b.db"), 0, 850);
    ASSERT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(exportCsv(dir.file("b.db")), expected);
    // "Ñ" is 0xD1 in 1252, which 850 reads as "Ð".
    EXPECT_NE(exportCsv(dir.file("b.db")).find("Compra de Ðand"), std::string::npos);
    EXPECT_NE(
        forced.out.find("Note: text was read in code page 850 as asked; the table names 1252."),
        std::string::npos)
        << forced.out;
}

// Tables of East Asian Windows: pairs of bytes, and a lead byte with no
// pair becomes U+FFFD like any byte the page lacks.
TEST(ParadoxImport, DoubleByteCodePagesAreRead)
{
    TempDir dir;
    std::string bytes = ReadBytes(ParadoxFixture("ledger.db"));
    patch(bytes, 0x6A, { 0xA4, 0x03 }); // 932
    const std::size_t concepto = kFirstRecord + 8;
    // Clears the whole 80-byte field first, so that no old text follows the shorter new one. Zeros
    // also end the text, which leaves the last 0x93 without a second byte.
    std::fill(bytes.begin() + concepto, bytes.begin() + concepto + 80, '\0');
    // In code page 932, 0x93 0xFA is "日" and 0x96 0x7B is "本"; the final 0x93 is a lead byte on
    // its own.
    patch(bytes, concepto, { 0x93, 0xFA, 0x96, 0x7B, 'a', 0x93 });
    WriteBytes(dir.file("old.db"), bytes);
    const ToolRun r = importParadox(dir.file("old.db"), dir.file("vdr.db"));
    ASSERT_EQ(r.code, 0) << r.err;
    // Only the first entry is compared, since the accented bytes of the others also read
    // differently in 932. The newlines at both ends pin the complete CSV line.
    EXPECT_NE(exportCsv(dir.file("vdr.db")).find("\n1,2001-01-15,日本a\xEF\xBF\xBD,1500.25,\n"),
        std::string::npos);
}

TEST(ParadoxImport, ConvertingVdrDbInPlaceKeepsTheTable)
{
    TempDir dir;
    const std::string original = ReadBytes(ParadoxFixture("ledger.db"));
    WriteBytes(dir.file("vdr.db"), original);
    // Source and target are the same path, so the table has to be moved aside to "vdr.db.paradox"
    // for the ledger to take its name. The next checks cover both files.
    const ToolRun r = importParadox(dir.file("vdr.db"), dir.file("vdr.db"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir.file("vdr.db.paradox")), original);
    EXPECT_EQ(exportCsv(dir.file("vdr.db")), ReadBytes(ParadoxFixture("ledger.expected.csv")));

    // Again: the kept table is in the way, and nothing changes.
    const std::string converted = ReadBytes(dir.file("vdr.db"));
    WriteBytes(dir.file("other.db"), original);
    EXPECT_EQ(importParadox(dir.file("vdr.db.paradox"), dir.file("vdr.db")).code, 1);
    EXPECT_EQ(ReadBytes(dir.file("vdr.db")), converted);
}

TEST(ParadoxImport, InterruptedImportLeavesNoFile)
{
    TempDir dir;
    // The flag is shared by the whole process. It is set before the call so the import finds it
    // raised, and lowered straight after, ahead of any check, so that later tests are not
    // interrupted.
    InterruptRequested() = true;
    const ToolRun r = importParadox(ParadoxFixture("bulk.db"), dir.file("vdr.db"));
    InterruptRequested() = false;
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Interrupted"), std::string::npos);
    EXPECT_EQ(filesIn(dir), 0u);
}

TEST(ParadoxValues, EncodingsOfEachKind)
{
    auto bytes
        = [](std::initializer_list<unsigned char> b) { return std::vector<std::uint8_t>(b); };
    // Integers are stored high byte first with the sign bit flipped: 0x80000001 becomes 1, and
    // 0x7FFFFFFF becomes 0xFFFFFFFF, which is -1. Zero is therefore 0x80000000, leaving four zero
    // bytes free to mean blank.
    EXPECT_EQ(ParadoxLong(bytes({ 0x80, 0, 0, 1 }).data()), 1);
    EXPECT_EQ(ParadoxLong(bytes({ 0x7F, 0xFF, 0xFF, 0xFF }).data()), -1);
    EXPECT_EQ(ParadoxLong(bytes({ 0x80, 0, 0, 0 }).data()), 0);
    EXPECT_EQ(ParadoxLong(bytes({ 0, 0, 0, 0 }).data()), std::nullopt);
    // 2.5 is 0x4004000000000000; -2.5 is its sign flipped, every bit inverted.
    EXPECT_EQ(ParadoxDouble(bytes({ 0xC0, 0x04, 0, 0, 0, 0, 0, 0 }).data()), 2.5);
    // The top bit tells the two cases apart: set, only that bit is flipped back; clear, the value
    // is negative and all 64 bits are inverted.
    EXPECT_EQ(
        ParadoxDouble(bytes({ 0x3F, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }).data()), -2.5);
    EXPECT_EQ(ParadoxDouble(bytes({ 0, 0, 0, 0, 0, 0, 0, 0 }).data()), std::nullopt);
    EXPECT_EQ(ParadoxDayToDate(1), EncodeDate(1, 1, 1));
    EXPECT_EQ(ParadoxDayToDate(728783), EncodeDate(1996, 5, 4));
    // Both ends of the range are tested: 3652059 is the last day of year 9999, and the day after
    // it gives no date, just as day 0 does.
    EXPECT_EQ(ParadoxDayToDate(3652059), EncodeDate(9999, 12, 31));
    EXPECT_EQ(ParadoxDayToDate(3652060), std::nullopt);
    EXPECT_EQ(ParadoxDayToDate(0), std::nullopt);
}

// The engine says what the file is; the ledger's opening adds the command
// that converts it.
TEST(LegacyTable, OpeningAParadoxVdrDbNamesTheConvertingCommand)
{
    TempDir dir;
    WriteBytes(dir.file("vdr.db"), ReadBytes(ParadoxFixture("ledger.db")));
    LedgerTable ledger;
    ledger.Table1.TableName = dir.file("vdr.db");
    try {
        // Opening the table directly bypasses the ledger, so the error carries no advice and
        // Detail is empty.
        ledger.Table1.Open();
        FAIL() << "opened a Paradox table";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()),
            "The table file is a Paradox table, not an SQLite ledger.\nFile: "
                + dir.file("vdr.db"));
        EXPECT_EQ(e.Detail(), "");
    }
    try {
        // The same failure through the ledger keeps the message and file and fills in Detail.
        // what() joins the three on separate lines, so the text is checked whole and then part by
        // part.
        ledger.Open();
        FAIL() << "opened a Paradox table";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()),
            "The table file is a Paradox table, not an SQLite ledger.\nFile: " + dir.file("vdr.db")
                + "\nConvert it with \"vandrel-table import-paradox '" + dir.file("vdr.db")
                + "'\"");
        EXPECT_EQ(e.Message(), "The table file is a Paradox table, not an SQLite ledger.");
        EXPECT_EQ(e.File(), dir.file("vdr.db"));
        EXPECT_EQ(e.Detail(),
            "Convert it with \"vandrel-table import-paradox '" + dir.file("vdr.db") + "'\"");
    }
    EXPECT_FALSE(ledger.Table1.Active());
    // Two refused openings must leave the old table byte for byte as it was, since it is still to
    // be converted.
    EXPECT_EQ(ReadBytes(dir.file("vdr.db")), ReadBytes(ParadoxFixture("ledger.db")));
}

} // namespace
