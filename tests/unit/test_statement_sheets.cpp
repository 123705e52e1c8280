// Statements as banks hand them out for download: spreadsheets, HTML tables
// and CSV files read with no options, against each fixture's .expected.csv
// (read independently), and workbooks built here to show one rule each.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZippedParts.h"
#include "LedgerTestFiles.h"
#include "StatementCommand.h"
#include "StatementFixtures.h"
#include "platform/statement/StatementFormat.h"
#include "platform/statement/StatementInput.h"
#include "platform/statement/StatementTable.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// What one read yields, gathered so that a test can look at all of it at once. Movements of every
// account land in the one list, in the order the reader hands them over.
struct Read {
    StatementFormat format = StatementFormat::Unknown;
    std::vector<StatementAccount> accounts;
    std::vector<Movement> movements;
};

// As import-statement reads a file: its format by content, then its reader.
Read readStatement(StatementInput input, const StatementOptions& options = {})
{
    // The same input is looked at for its format and then read, so Head must leave it readable
    // from the start. The callback fills r.movements while ReadStatement runs; r.accounts is set
    // when it returns. If the reader throws, r is lost with whatever it had gathered, and callers
    // see the exception alone.
    Read r;
    r.format = DetectStatementFormat(input.Head(4096));
    r.accounts = ReadStatement(r.format, input, options,
        [&](std::size_t, const Movement& m) { r.movements.push_back(m); });
    return r;
}

Read readBytes(const std::string& bytes, const StatementOptions& options = {})
{
    return readStatement(StatementInput::FromBytes(bytes), options);
}

// Gives the refusal's message, or "(read)" when nothing was refused, so that a wrongly accepted
// file shows up as a plain text mismatch. Just EStatementError is caught: another exception type
// passes through and fails the test as unexpected.
std::string failureOf(const std::string& bytes, const StatementOptions& options = {})
{
    try {
        readBytes(bytes, options);
    } catch (const EStatementError& e) {
        return e.what();
    }
    return "(read)";
}

struct SheetFixture {
    // GoogleTest builds the test's name from it, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name; ///< the case's name: format and bank
    // The path also leads to the expected movements: the tests pass it to StatementFixture for the
    // file and to ExpectedMovements for the list.
    const char* fixture;
    StatementFormat format;
};

// Tests below pick entries by position: 0 and 5 for the layout lines, 2 for telling an xls by
// content, 3 for the xls whose bytes are altered. Add new fixtures at the end, or those indexes
// point at other banks.
const SheetFixture kSheetFixtures[] = {
    { "Xlsx_Bbva", "spreadsheet/bbva_movimientos_nov2025.xlsx", StatementFormat::Xlsx },
    { "Xlsx_Bankinter", "spreadsheet/bankinter_movimientos_jul2025.xlsx", StatementFormat::Xlsx },
    { "Xls_Caixabank", "spreadsheet/Movimientos_cuenta_4567890.xls", StatementFormat::Xls },
    { "Xls_Ing", "spreadsheet/ing_movimientos_sep2025.xls", StatementFormat::Xls },
    { "Html_Openbank", "spreadsheet/openbank_movimientos_nov2025.xls", StatementFormat::Html },
    { "Ods_OwnSheet", "spreadsheet/mis_cuentas_diciembre.ods", StatementFormat::Ods },
    { "Csv_Imaginbank", "bank-csv/imaginbank_movimientos_nov2025.csv", StatementFormat::BankCsv },
};

class SheetFixtures : public ::testing::TestWithParam<SheetFixture> { };

TEST_P(SheetFixtures, MovementsAsListed)
{
    const SheetFixture& f = GetParam();
    const Read r = readStatement(StatementInput(StatementFixture(f.fixture)));
    EXPECT_EQ(r.format, f.format);
    const std::vector<ExpectedMovement> expected = ExpectedMovements(f.fixture);
    // A fatal check, as the loop indexes both lists by the expected count; with fewer movements
    // read it would run past the end.
    ASSERT_EQ(r.movements.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ToIsoDate(r.movements[i].booked), expected[i].booked);
        EXPECT_EQ(AmountText(r.movements[i].amount), expected[i].amount);
        // Text is compared whole, so the order and the spacing of joined detail columns count too.
        EXPECT_EQ(r.movements[i].text, expected[i].description);
    }
}

TEST_P(SheetFixtures, ASecondImportAddsNothing)
{
    // The ledger lives in a directory of this test's own, so no movement from another run can be
    // taken for a duplicate here.
    TempDir dir;
    ImportStatementOptions o;
    o.ledger = dir.file("vdr.db");
    o.statements = { StatementFixture(GetParam().fixture) };
    CreateLedgerFile(o.ledger, {});
    const std::size_t count = ExpectedMovements(GetParam().fixture).size();
    // The same import runs twice against one ledger. Both passes must report every movement as
    // read; the first adds them all, the second none. With 12 movements that is "12 movements
    // read, 12 added" and then "12 movements read, 0 added". The zero is spelled as a size_t
    // because both elements of the list must have one type.
    for (std::size_t expectAdded : { count, std::size_t { 0 } }) {
        // Fresh streams for each pass, or the search in the second could find the first one's
        // line.
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(ImportStatement(o, out, err), 0) << err.str();
        EXPECT_NE(out.str().find(std::to_string(count) + " movements read, "
                      + std::to_string(expectAdded) + " added"),
            std::string::npos)
            << out.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Downloads, SheetFixtures, ::testing::ValuesIn(kSheetFixtures),
    [](const ::testing::TestParamInfo<SheetFixture>& info) { return info.param.name; });

TEST(SheetDryRun, SaysTheSheetTheHeaderEachColumnAndWhatItLeftOut)
{
    // This sheet starts in column B and has its header in row 5, so the line shows that rows and
    // columns are named by their place in the sheet and not counted from the first filled cell. Of
    // the two columns headed 'Divisa', the first is taken as the currency and the second is not
    // used.
    const Read r = readStatement(StatementInput(StatementFixture(kSheetFixtures[0].fixture)));
    const std::vector<std::string>& layout = r.accounts.at(0).layout;
    ASSERT_GE(layout.size(), 4u);
    EXPECT_EQ(layout[0],
        "sheet 'Informe BBVA', header in row 5: column B 'F.Valor' value date, column C 'Fecha' "
        "Fecha, column D 'Concepto' Concepto, column E 'Movimiento' not used, column F 'Importe' "
        "amount, column G 'Divisa' currency, column H 'Disponible' balance (not imported), "
        "column I 'Divisa' not used, column J 'Observaciones' detail joined to Concepto");
    // The first movement sits right under the header, hence row 6. The layout shows it as it was
    // understood, which lets a user check date, side, amount and text before importing.
    EXPECT_EQ(layout[1], "row 6: 2025-11-30  Debe 0.01  Retención IRPF sobre intereses");

    // The own-made sheet ends in a total. The note on rows left out is the last layout line, so
    // back() finds it however many sample rows come before.
    const Read own = readStatement(StatementInput(StatementFixture(kSheetFixtures[5].fixture)));
    EXPECT_EQ(own.accounts.at(0).layout.back(),
        "left out 1 row that is no movement: row 16 (no date; 'TOTAL')");
}

const char* const kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// An xlsx of the sheets' <sheetData> contents, with the styles given (cell
// style 1 a date, 2 "0.00", 3 "dd/mm/yyyy") and the workbook's properties.
std::string xlsx(const std::vector<std::string>& sheets, const std::string& workbookPr = "",
    const std::string& sharedStrings = "", const std::string& doctype = "")
{
    // types, sheetList and rels grow sheet by sheet in the loop below and are closed after it. A
    // sheet has to appear in all three and as a part of its own, or the workbook does not hold
    // together.
    std::string types = "<?xml version=\"1.0\"?><Types "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" "
                        "ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string sheetList;
    std::string rels = "<?xml version=\"1.0\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<std::pair<std::string, std::string>> parts;
    std::string strings;
    int count = 0;
    // A copy to edit: the marked texts in it give way to indexes, while the caller's sheets stay
    // as they were.
    std::vector<std::string> shared = sheets;
    for (std::string& sheet : shared) {
        // Moves each text between the marks \x01 and \x02 into the shared strings and leaves its
        // index in the cell. For kHeader and a row with "x", Fecha becomes 0, Concepto 1, Importe
        // 2 and x 3. The search goes on from the same place, as the digits put there hold no mark.
        // A start mark needs its end mark.
        for (std::size_t at = sheet.find('\x01'); at != std::string::npos;
             at = sheet.find('\x01', at)) {
            const std::size_t end = sheet.find('\x02', at);
            // The text goes in unescaped, so a caller writes & and < as XML entities. Equal texts
            // get an entry each; nothing here merges them.
            strings += "<si><t>" + sheet.substr(at + 1, end - at - 1) + "</t></si>";
            // The count runs on across the sheets, since the workbook has one table for all of
            // them.
            sheet.replace(at, end - at + 1, std::to_string(count++));
        }
    }
    // A table given by the caller replaces the collected one whole. The cells keep the indexes
    // counted above, which then point into the caller's table.
    const std::string table = !sharedStrings.empty()
        ? sharedStrings
        : "<?xml version=\"1.0\"?><sst xmlns=\"" + std::string(kMain) + "\">" + strings + "</sst>";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n
            + ".xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        // The rId joins the sheet's entry in the workbook to its relationship below, and that to
        // the part's path. The names Hoja1, Hoja2 are what the expected messages quote.
        sheetList += "<sheet name=\"Hoja" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel
            + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        // The doctype goes between the XML declaration and the root element, the one place where
        // XML allows it.
        parts.emplace_back("xl/worksheets/sheet" + n + ".xml",
            "<?xml version=\"1.0\"?>" + doctype + "<worksheet xmlns=\"" + std::string(kMain)
                + "\" xmlns:r=\"" + kRel + "\"><sheetData>" + shared[i]
                + "</sheetData></worksheet>");
    }
    types += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    // The ids rIdS and rIdT end in letters, so they cannot clash with the sheets' numbered ones.
    rels += "<Relationship Id=\"rIdS\" Type=\"" + std::string(kRel)
        + "/styles\" Target=\"styles.xml\"/>";
    types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    rels += "<Relationship Id=\"rIdT\" Type=\"" + std::string(kRel)
        + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    // Written even when no cell refers to it; a workbook of inline texts gets an empty table.
    parts.emplace_back("xl/sharedStrings.xml", table);
    types += "</Types>";
    rels += "</Relationships>";
    parts.emplace_back("[Content_Types].xml", types);
    parts.emplace_back("_rels/.rels",
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\""
            + std::string(kRel) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    parts.emplace_back("xl/workbook.xml",
        "<?xml version=\"1.0\"?><workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + kRel
            + "\">" + workbookPr + "<sheets>" + sheetList + "</sheets></workbook>");
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
    // A cell's style number is a position among the four xf entries of cellXfs, so their order is
    // what number()'s style argument relies on. The last one refers to the format defined here
    // under 164, the others to formats built into the file format.
    parts.emplace_back("xl/styles.xml",
        "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + std::string(kMain)
            + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
              "formatCode=\"dd/mm/yyyy\"/></numFmts><cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf "
              "numFmtId=\"14\" applyNumberFormat=\"1\"/><xf numFmtId=\"2\" "
              "applyNumberFormat=\"1\"/><xf numFmtId=\"164\" "
              "applyNumberFormat=\"1\"/></cellXfs></styleSheet>");
    return zipped(parts);
}

// A text cell; xlsx() moves its text to the shared strings, as Excel does.
std::string text(const std::string& ref, const std::string& value)
{
    // The cell is unfinished until xlsx() has put an index between the v tags. The marks are
    // control characters that XML 1.0 does not allow, so they cannot be part of a proper cell
    // text.
    return "<c r=\"" + ref + "\" t=\"s\"><v>\x01" + value + "\x02</v></c>";
}

// A text cell as streaming writers put it, its text inline.
std::string inlineText(const std::string& ref, const std::string& value)
{
    // Holds no marks, so xlsx() leaves it as it is. The value is not escaped, which is how a test
    // gets an entity reference such as &x; into a cell.
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
}

// The value is passed as text so that the file holds exactly those digits, with no rounding
// through a double on the way. Style 0 writes no style attribute, which in a workbook means the
// same as style 0.
std::string number(const std::string& ref, const std::string& value, int style = 0)
{
    return "<c r=\"" + ref + "\"" + (style ? " s=\"" + std::to_string(style) + "\"" : "") + "><v>"
        + value + "</v></c>";
}

// The row number must agree with the cells' references; nothing checks that n is 2 for a cell A2.
std::string row(int n, const std::string& cells)
{
    return "<row r=\"" + std::to_string(n) + "\">" + cells + "</row>";
}

// Still carries the marks of text(), so it is of use only inside a sheet given to xlsx(). It takes
// row 1, which is why most sheets here go on with row 2.
const std::string kHeader
    = row(1, text("A1", "Fecha") + text("B1", "Concepto") + text("C1", "Importe"));

TEST(Workbooks, CellsAsTheBankWroteThem)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string booked;
        std::string amount;
    };
    // Both date systems must lead to one day: 45993 counted from 1900 and 44531 counted from 1904
    // are 1462 days apart, and both mean 2025-12-02. The number 12.345000000001 lies just above
    // the half cent, so at two decimals it becomes 12.35. The formula case counts on its saved
    // value of -12.5, as the reader is not asked to work the formula out.
    const Case cases[] = {
        { "a date cell, 1900 system",
            xlsx({ kHeader
                + row(2, number("A2", "45993", 1) + text("B2", "x") + number("C2", "-8.5")) }),
            "2025-12-02", "-8.50" },
        { "a date cell of the workbook's own format",
            xlsx({ kHeader
                + row(2, number("A2", "45993", 3) + text("B2", "x") + number("C2", "-8.5")) }),
            "2025-12-02", "-8.50" },
        { "a date cell, 1904 system",
            xlsx({ kHeader
                     + row(2, number("A2", "44531", 1) + text("B2", "x") + number("C2", "-8.5")) },
                "<workbookPr date1904=\"1\"/>"),
            "2025-12-02", "-8.50" },
        { "a text date with a time",
            xlsx({ kHeader
                + row(
                    2, text("A2", "2025-12-02 10:15:22") + text("B2", "x") + number("C2", "1")) }),
            "2025-12-02", "1.00" },
        { "a formula by its saved value",
            xlsx({ kHeader
                + row(2,
                    text("A2", "02-12-2025") + text("B2", "x")
                        + "<c r=\"C2\"><f>-10-2.5</f><v>-12.5</v></c>") }),
            "2025-12-02", "-12.50" },
        { "a number to the cent its format shows",
            xlsx({ kHeader
                + row(2,
                    text("A2", "02/12/2025") + text("B2", "x")
                        + number("C2", "12.345000000001", 2)) }),
            "2025-12-02", "12.35" },
        { "a text amount with U+2212 and EUR",
            xlsx({ kHeader
                + row(2,
                    text("A2", "02/12/2025") + text("B2", "x")
                        + text("C2",
                            "\xE2\x88\x92"
                            "1.234,56 EUR")) }),
            "2025-12-02", "-1234.56" },
        { "the movements on the second sheet",
            xlsx({ row(1, text("A1", "Resumen")),
                kHeader + row(2, text("A2", "02/12/2025") + text("B2", "x") + number("C2", "3")) }),
            "2025-12-02", "3.00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = readBytes(c.bytes);
        EXPECT_EQ(r.format, StatementFormat::Xlsx);
        // Exactly one movement also says that the header, and the summary on the first sheet of
        // the last case, were not taken for movements.
        ASSERT_EQ(r.movements.size(), 1u);
        EXPECT_EQ(ToIsoDate(r.movements[0].booked), c.booked);
        EXPECT_EQ(AmountText(r.movements[0].amount), c.amount);
        EXPECT_EQ(r.movements[0].text, "x");
    }
}

// liborcus 0.17 passes over such cells without a word.
TEST(Workbooks, TextInlineInItsCellsIsRead)
{
    // One text in three runs: "Caf", then "é & " with its trailing space kept by xml:space, then
    // "té", joined to "Café & té". The rPh element is a reading aid for the text, not part of it,
    // so KAFE must not show up in the result.
    const std::string runs = "<c r=\"B2\" t=\"inlineStr\"><is><r><t>Caf</t></r><r><rPr><b/></rPr>"
                             "<t xml:space=\"preserve\">\xC3\xA9 &amp; </t></r><r><t>t\xC3\xA9</t>"
                             "</r><rPh sb=\"0\" eb=\"1\"><t>KAFE</t></rPh></is></c>";
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The first workbook has no shared text at all, the second mixes both kinds in one sheet,
    // where a reader that drops inline cells would still find the header and lose just the
    // descriptions.
    const Case cases[] = {
        { "every text inline, no shared strings",
            xlsx({ row(1,
                       inlineText("A1", "Fecha") + inlineText("B1", "Concepto")
                           + inlineText("C1", "Importe"))
                + row(2, inlineText("A2", "02/12/2025") + runs + number("C2", "-8.5", 2)) }) },
        { "a header in the shared strings over inline text",
            xlsx({ kHeader + row(2, number("A2", "45993", 1) + runs + number("C2", "-8.5", 2)) }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = readBytes(c.bytes);
        ASSERT_EQ(r.movements.size(), 1u);
        EXPECT_EQ(ToIsoDate(r.movements[0].booked), "2025-12-02");
        EXPECT_EQ(AmountText(r.movements[0].amount), "-8.50");
        EXPECT_EQ(r.movements[0].text, "Caf\xC3\xA9 & t\xC3\xA9");
    }
}

// An OpenDocument spreadsheet of one sheet whose rows' cells are given as
// (value type, value) pairs; "string" cells hold their text. A row given a
// count repeats that many times, as OpenDocument writes equal rows.
struct OdsRow {
    std::vector<std::pair<std::string, std::string>> cells;
    // How many equal rows in succession the one written row stands for; 1 writes a plain row
    // without the attribute.
    int times = 1;
};
// A type "float@ce1" is a number cell of the cell style ce1; `styles` are
// the automatic styles, `columns` the sheet's column elements.
std::string ods(const std::vector<OdsRow>& rows, const std::string& styles = "",
    const std::string& columns = "")
{
    // The column elements have to come ahead of the rows in a table.
    std::string table = columns;
    for (const auto& [cells, times] : rows) {
        table += times == 1
            ? std::string("<table:table-row>")
            : "<table:table-row table:number-rows-repeated=\"" + std::to_string(times) + "\">";
        for (const auto& [typed, value] : cells) {
            // Splits "float@ce1" into the value type float and the style ce1. Without an @ the
            // whole string is the type and no style attribute is written, which lets the column's
            // default apply.
            const std::size_t at = typed.find('@');
            const std::string type = typed.substr(0, at);
            const std::string style = at == std::string::npos
                ? std::string()
                : " table:style-name=\"" + typed.substr(at + 1) + "\"";
            // A date carries its value in date-value, the other number types in value. What such a
            // cell shows is just "x", so a reader that took the shown text for the value would be
            // caught. String cells get no style, even if one is named.
            table += type == "string" ? "<table:table-cell office:value-type=\"string\"><text:p>"
                    + value + "</text:p></table:table-cell>"
                                      : "<table:table-cell" + style + " office:value-type=\"" + type
                    + "\" office:" + (type == "date" ? "date-value" : "value") + "=\"" + value
                    + "\"><text:p>x</text:p></table:table-cell>";
        }
        table += "</table:table-row>";
    }
    const std::string ns = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                           "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"";
    // The mimetype entry comes first, as OpenDocument packages have it for programs that tell the
    // format from the start of the file.
    return zipped({ { "mimetype", "application/vnd.oasis.opendocument.spreadsheet" },
        { "content.xml",
            "<?xml version=\"1.0\"?><office:document-content " + ns + "><office:automatic-styles>"
                + styles
                + "</office:automatic-styles><office:body><office:spreadsheet><table:table "
                  "table:name=\"Hoja1\">"
                + table
                + "</table:table></office:spreadsheet></office:body></office:document-content>" },
        { "META-INF/manifest.xml",
            "<?xml version=\"1.0\"?><manifest:manifest "
            "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
            "<manifest:file-entry manifest:full-path=\"/\" "
            "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
            "<manifest:file-entry manifest:full-path=\"content.xml\" "
            "manifest:media-type=\"text/xml\"/></manifest:manifest>" } });
}

// liborcus passes a surrogate's bytes on as they stand: no UTF-8 then.
TEST(Workbooks, TextThatIsNoUtf8IsReadAsWindows1252)
{
    // The three bytes ED A0 80 encode a surrogate, which valid UTF-8 may not contain. The literal
    // is split after them because the D of DITO is a hex digit and would be drawn into the escape.
    const Read r = readBytes(
        ods({ { { { "string", "Fecha" }, { "string", "Concepto" }, { "string", "Importe" } } },
            { { { "date", "2025-12-02" },
                { "string",
                    "CR\xED\xA0\x80"
                    "DITO" },
                { "float", "-1050" } } } }));
    EXPECT_EQ(r.format, StatementFormat::Ods);
    ASSERT_EQ(r.movements.size(), 1u);
    EXPECT_EQ(ToIsoDate(r.movements[0].booked), "2025-12-02");
    EXPECT_EQ(AmountText(r.movements[0].amount), "-1050.00");
    EXPECT_TRUE(IsValidUtf8(r.movements[0].text)) << r.movements[0].text;
    // The byte ED is í in Windows-1252, and í is C3 AD in UTF-8. So the first four bytes are C, R
    // and those two; what the other two bytes become is left open here.
    EXPECT_EQ(r.movements[0].text.substr(0, 4), "CR\xC3\xAD");
}

// liborcus 0.17 reads such a row once; each copy is a movement.
TEST(Workbooks, EqualRowsWrittenOnceAreEachAMovement)
{
    // The repeats count as rows of the sheet: the header is row 1, the two Bizum rows are 2 and 3,
    // the three empty ones 4 to 6, and so Cine is in row 7. Empty rows give no movement but still
    // move the numbering on.
    const Read r = readBytes(ods({
        { { { "string", "Fecha" }, { "string", "Concepto" }, { "string", "Importe" } } },
        { { { "date", "2025-12-02" }, { "string", "Bizum" }, { "float", "-15" } }, 2 },
        { { { "string", "" } }, 3 },
        { { { "date", "2025-12-03" }, { "string", "Cine" }, { "float", "-8.5" } } },
    }));
    ASSERT_EQ(r.movements.size(), 3u);
    EXPECT_EQ(r.movements[0].line, 2);
    EXPECT_EQ(r.movements[1].line, 3);
    EXPECT_EQ(AmountText(r.movements[1].amount), "-15.00");
    EXPECT_EQ(r.movements[2].line, 7);
    EXPECT_EQ(r.movements[2].text, "Cine");
}

// liborcus 0.17 ties no OpenDocument cell to its number format: the
// decimals come from the cell's style, through its parent or its column.
TEST(Workbooks, AnOpenDocumentNumberIsTakenToTheCentItShows)
{
    // Three ways to a number format: ce1 names N2 with two decimals, ce2 has none of its own and
    // inherits from ce1, ce3 names N0 with no decimals.
    const std::string styles
        = "<number:number-style style:name=\"N2\"><number:number number:decimal-places=\"2\"/>"
          "</number:number-style><number:currency-style style:name=\"N0\"><number:number "
          "number:decimal-places=\"0\"/></number:currency-style>"
          "<style:style style:name=\"ce1\" style:family=\"table-cell\" "
          "style:data-style-name=\"N2\"/><style:style style:name=\"ce2\" "
          "style:family=\"table-cell\" style:parent-style-name=\"ce1\"/><style:style "
          "style:name=\"ce3\" style:family=\"table-cell\" style:data-style-name=\"N0\"/>";
    // The first element covers columns A and B without a style; the second is column C, the
    // amounts, whose cells default to ce3.
    const std::string column = "<table:table-column table:number-columns-repeated=\"2\"/>"
                               "<table:table-column table:default-cell-style-name=\"ce3\"/>";
    struct Case {
        const char* what;
        std::string type;
        std::string value;
        std::string amount; ///< or the refusal
    };
    // Rounding goes half away from zero: -12.345 gives -12.35 and 7.5 gives 8.00. The style ce9 is
    // defined nowhere. A cell naming it has no known format and does not fall back on its column's
    // style, so -12.345 stays as it is instead of turning into -12.00.
    const Case cases[] = {
        { "its style's two decimals", "float@ce1", "-12.345", "-12.35" },
        { "its parent style's", "float@ce2", "12.344999", "12.34" },
        { "a currency style of none", "currency@ce3", "7.5", "8.00" },
        { "its column's style", "float", "7.5", "8.00" },
        { "no style: the value, to four decimals", "float@ce9", "-12.345", "-12.345" },
        { "no style and more decimals than an amount keeps", "float@ce9", "1.23456",
            "sheet 'Hoja1', row 2: column C (amount): 1.23456 has more decimals than an amount "
            "keeps (four)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = ods(
            { { { { "string", "Fecha" }, { "string", "Concepto" }, { "string", "Importe" } } },
                { { { "date", "2025-12-02" }, { "string", "x" }, { c.type, c.value } } } },
            styles, column);
        // A refusal is compared as it stands. Just when the file was read is it read once more for
        // the amount, so one expected string serves both outcomes.
        std::string amount = failureOf(bytes);
        if (amount == "(read)") {
            amount = AmountText(readBytes(bytes).movements.at(0).amount);
        }
        EXPECT_EQ(amount, c.amount);
    }
}

TEST(Workbooks, FormattedEmptyRowsAndATotalAreNoMovements)
{
    std::string sheet
        = kHeader + row(2, text("A2", "02/12/2025") + text("B2", "x") + number("C2", "3"));
    // Two thousand rows, 3 to 2002, whose cells have a style but no value, as a sheet formatted
    // far below its data leaves them.
    for (int n = 3; n < 2003; ++n) {
        sheet += "<row r=\"" + std::to_string(n) + "\"><c r=\"A" + std::to_string(n)
            + "\" s=\"1\"/><c r=\"C" + std::to_string(n) + "\" s=\"2\"/></row>";
    }
    // The total has an amount, its saved value 3, but no date, and that is what keeps it from
    // becoming a second movement.
    sheet += row(2003, text("B2003", "TOTAL") + "<c r=\"C2003\"><f>SUM(C2:C2002)</f><v>3</v></c>");
    const Read r = readBytes(xlsx({ sheet }));
    ASSERT_EQ(r.movements.size(), 1u);
    // The count is 1 and not 2001: rows without any value are passed over and not reported as left
    // out.
    EXPECT_EQ(r.accounts.at(0).layout.back(),
        "left out 1 row that is no movement: row 2003 (no date; 'TOTAL')");
}

TEST(Workbooks, HostileOnesAreRefusedWithWhatAndWhere)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // A text of 100 × 1024 × 1024 letters, which packs into very little. The markup around it
    // takes the part slightly past 100 MB, in keeping with the 101 MB in the expected refusal.
    const std::string bomb = "<?xml version=\"1.0\"?><sst xmlns=\"" + std::string(kMain)
        + "\"><si><t>" + std::string(100u << 20, 'a') + "</t></si></sst>";
    // Each case breaks one rule in an otherwise sound file, and its message must say which part,
    // row or column is at fault. The million rows are only claimed, by the number of a single row,
    // so that file is tiny. The sheet without a header does have Fecha; it lacks an amount column,
    // and both are needed.
    const Case cases[] = {
        { "more decimals than an amount keeps",
            xlsx({ kHeader
                + row(2, text("A2", "02/12/2025") + text("B2", "x") + number("C2", "12.34567")) }),
            "sheet 'Hoja1', row 2: column C (amount): 12.34567 has more decimals than an amount "
            "keeps (four)" },
        { "a million rows", xlsx({ kHeader + row(1000000, text("A1000000", "02/12/2025")) }),
            "sheet 'Hoja1' holds a value in row 1000000, past the 500000 rows a statement's "
            "sheet may have" },
        { "a 100 MB shared-strings table", xlsx({ kHeader }, "", bomb),
            "its part xl/sharedStrings.xml unpacks to 101 MB, more than the 64 MB a workbook "
            "part may hold" },
        { "a zip that is no workbook", zipped({ { "hola.txt", "hola" } }),
            "is not an xlsx workbook that can be read" },
        { "a sheet without a header", xlsx({ row(1, text("A1", "Fecha") + text("B1", "Nota")) }),
            "has no header row naming a date and an amount column (such as Fecha and Importe) "
            "in its first rows" },
        { "inline text declaring entities",
            xlsx({ kHeader + row(2, inlineText("B2", "&x;")) }, "", "",
                "<!DOCTYPE worksheet [<!ENTITY x \"xx\">]>"),
            "is not an xlsx workbook that can be read (" },
        { "a date that is no day",
            xlsx({ kHeader
                + row(2, text("A2", "31/02/2025") + text("B2", "x") + number("C2", "1")) }),
            "sheet 'Hoja1', row 2: column A: '31/02/2025' is not a day" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared over the length of the expected text alone, because some refusals go on with
        // details that are not pinned here, such as what follows the open bracket in the entities
        // case.
        EXPECT_EQ(failureOf(c.bytes).substr(0, c.message.size()), c.message);
    }
}

TEST(Workbooks, CellsAnOldWorkbookOrAPageClaimAreBounded)
{
    // An xls whose DIMENSIONS record claims 65,536 rows by 256 columns: the
    // library would make room for every cell before reading one.
    std::string xls = ReadBytes(StatementFixture(kSheetFixtures[3].fixture));
    // The explicit length keeps the zero bytes; a plain literal would end at the first of them and
    // the search would match anywhere.
    const std::size_t at = xls.find(std::string("\x00\x02\x0E\x00", 4));
    ASSERT_NE(at, std::string::npos);
    const std::string claim("\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x01", 12);
    // Overwrites the claim behind the four bytes just found with as many bytes as it takes out, so
    // nothing later in the file moves. 65,536 rows by 256 columns make the 16,777,216 cells of the
    // refusal.
    xls.replace(at + 4, claim.size(), claim);
    EXPECT_EQ(failureOf(xls),
        "is an xls workbook whose sheets claim 16777216 cells, more than the 4000000 a "
        "statement may have");

    // The header row is fine and the cell under it holds 70 KB, over the limit of 64 KB, so the
    // refusal names row 2.
    const std::string page = "<table><tr><td>Fecha</td><td>Importe</td></tr><tr><td>"
        + std::string(std::size_t { 70 } * 1024, 'x') + "</td></tr></table>";
    EXPECT_EQ(failureOf(page), "table 1, row 2: a cell of more than 64 KB; no statement has one");
}

// An xls number comes with no format (libfreexl tells none): a value a hair
// from a cent is that cent, any other is kept to Currency's four decimals.
TEST(SheetAmounts, ANumberWithoutItsFormatIsTheCentItIsAHairFrom)
{
    struct Case {
        double value;
        std::string amount; ///< or the refusal
    };
    // The sum 0.1 + 0.2 is a little over 0.3 in binary, and 1e-12 is likewise no more than noise,
    // so both become the cent. 12.3456 has four real decimals and keeps them. 12.3400001 is too
    // far from 12.34 to be noise and has seven decimals, so it is refused and not rounded.
    const Case cases[] = {
        { 0.1 + 0.2, "0.30" },
        { 12.34 + 1e-12, "12.34" },
        { -123456789.12, "-123456789.12" },
        { -8.5, "-8.50" },
        { 12.3456, "12.3456" },
        { 12.3400001,
            "row 2: column C (amount): 12.3400001 has more decimals than an amount "
            "keeps (four)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // Each case gets a table of its own, and the list is declared before it because the
        // table's callback writes into it.
        std::vector<Movement> movements;
        StatementTable table(
            {}, [&](std::size_t, const Movement& m) { movements.push_back(m); },
            StatementTable::Source::Sheet);
        auto textCell = [](const char* t) {
            SheetCell cell;
            cell.kind = SheetCell::Kind::Text;
            cell.text = t;
            return cell;
        };
        SheetCell day;
        day.kind = SheetCell::Kind::Date;
        // A date cell carries its day as a number, in the same field that holds an amount for a
        // number cell.
        day.number = EncodeDate(2025, 12, 2);
        SheetCell amount;
        amount.kind = SheetCell::Kind::Number;
        amount.number = c.value;
        std::string got;
        try {
            // Drives the table directly, in the order a sheet reader would: open the sheet, header
            // row, data rows, close the sheet, finish. The movement is looked up after Finish, so
            // it does not matter at which of these steps the table hands it over. The first value
            // of each row is its number, which the refusal repeats as "row 2".
            table.BeginSheet("");
            table.Row({ 1, { textCell("Fecha"), textCell("Concepto"), textCell("Importe") } });
            table.Row({ 2, { day, textCell("x"), amount } });
            table.EndSheet();
            table.Finish();
            got = AmountText(movements.at(0).amount);
        } catch (const EStatementError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.amount);
    }
}

TEST(BankCsv, ReadWithoutOptionsAsItsHeaderSays)
{
    // Four rows of which two count. The pending one has no completion date and the reverted one
    // never took effect, so neither may reach the ledger.
    const std::string revolut
        = "Type,Product,Started Date,Completed Date,Description,Amount,Fee,Currency,State,Balance\n"
          "CARD_PAYMENT,Current,2025-11-03 10:15:22,2025-11-04 09:00:01,Mercadona,-12.50,0.00,"
          "EUR,COMPLETED,87.50\n"
          "CARD_PAYMENT,Current,2025-11-05 11:00:00,,Amazon,-30.00,0.00,EUR,PENDING,\n"
          "TOPUP,Current,2025-11-06 08:00:00,2025-11-06 08:00:02,Top-up,100.00,0.00,EUR,"
          "REVERTED,\n"
          "TRANSFER,Current,2025-11-07 09:00:00,2025-11-07 09:00:05,To Ana,-1000,1.50,EUR,"
          "COMPLETED,-914.00\n";
    const Read r = readBytes(revolut);
    EXPECT_EQ(r.format, StatementFormat::BankCsv);
    ASSERT_EQ(r.movements.size(), 2u);
    // The day the payment was completed, not the day before, when it was started.
    EXPECT_EQ(ToIsoDate(r.movements[0].booked), "2025-11-04");
    EXPECT_EQ(AmountText(r.movements[0].amount), "-12.50");
    // The fee of 1.50 stands in a column of its own and is taken off the amount: -1000 less 1.50.
    // The balances agree, as 87.50 less 1001.50 is -914.00.
    EXPECT_EQ(AmountText(r.movements[1].amount), "-1001.50"); // its fee with it
    EXPECT_EQ(r.movements[1].text, "To Ana");
    // One warning per state with its count, so the user learns that rows were skipped and why.
    EXPECT_EQ(r.accounts.at(0).warnings,
        (std::vector<std::string> { "1 row in state PENDING not booked, left out",
            "1 row in state REVERTED not booked, left out" }));

    // Here the amounts use a decimal point and the fields are quoted. The second row has nothing
    // in the foreign amount, so the figure must come from the column in EUR.
    const std::string n26
        = "\"Fecha\",\"Beneficiario\",\"Número de cuenta\",\"Tipo de "
          "transacción\",\"Referencia de pago\",\"Cantidad (EUR)\",\"Cantidad "
          "(Divisa extranjera)\",\"Tipo de divisa extranjera\",\"Tipo de cambio\"\n"
          "\"2025-11-03\",\"Mercadona\",\"\",\"Pago con MasterCard\",\"\","
          "\"-12.5\",\"-12.5\",\"EUR\",\"1.0\"\n"
          "\"2025-11-04\",\"Ana Pérez\",\"ES00\",\"Transferencia\",\"Cena\","
          "\"1234.5\",\"\",\"\",\"\"\n";
    const Read n = readBytes(n26);
    ASSERT_EQ(n.movements.size(), 2u);
    EXPECT_EQ(AmountText(n.movements[1].amount), "1234.50");
    // The payee and the payment reference are joined with a space; the type of transaction and the
    // account number stay out of the text.
    EXPECT_EQ(n.movements[1].text, "Ana Pérez Cena");
}

// The layouts of banks with no fixture here, as a CSV: the recognition is
// the spreadsheets' own.
TEST(BankCsv, LayoutsOfOtherBanks)
{
    struct Case {
        const char* bank;
        std::string bytes;
        std::string booked;
        std::string amount;
        std::string text;
    };
    // Each layout adds a twist: income and expense in separate columns, title or account lines
    // above the header, blank lines around it, dates with dashes, a U+2212 minus. Where operation
    // and value dates differ, the operation date is the one booked. Reference columns, such as
    // Ibercaja's 123 or Sabadell's A and B, do not enter the text.
    const Case cases[] = {
        { "CaixaBank, long",
            "Movimientos;;;;;;\nF. Operación;F. Valor;Ingreso (+);Gasto (-);Saldos;Concepto "
            "complementario 1;Concepto complementario 2\n"
            "03/12/2025;02/12/2025;;-12,50;100,00;MERCADONA;Tarjeta 1234\n",
            "2025-12-03", "-12.50", "MERCADONA Tarjeta 1234" },
        { "Ibercaja",
            "Nº Orden;F.Operación;F.Valor;Concepto;Descripción;Referencia;Importe;Saldo\n"
            "1;03/12/2025;04/12/2025;RECIBO;IBERDROLA;123;-78,12;1.000,00\n",
            "2025-12-03", "-78.12", "RECIBO IBERDROLA" },
        { "Kutxabank",
            "Listado\n\nfecha;concepto;fecha valor;importe;saldo\n\n"
            "01-12-2025;NOMINA;01-12-2025;1.845,32;2.000,00\n",
            "2025-12-01", "1845.32", "NOMINA" },
        { "Sabadell",
            "Cuenta;0081\nF. Operativa;Concepto;F. Valor;Importe;Saldo;Referencia 1;Referencia 2\n"
            "05/12/2025;BIZUM;05/12/2025;22,50;10,00;A;B\n",
            "2025-12-05", "22.50", "BIZUM" },
        { "Santander, value date only in a second column",
            "FECHA OPERACIÓN;FECHA VALOR;CONCEPTO;IMPORTE EUR;SALDO\n"
            "2025-12-06;2025-12-07;COMISION;\xE2\x88\x92"
            "6,00;1,00\n",
            "2025-12-06", "-6.00", "COMISION" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        const Read r = readBytes(c.bytes);
        EXPECT_EQ(r.format, StatementFormat::BankCsv);
        ASSERT_EQ(r.movements.size(), 1u);
        EXPECT_EQ(ToIsoDate(r.movements[0].booked), c.booked);
        EXPECT_EQ(AmountText(r.movements[0].amount), c.amount);
        EXPECT_EQ(r.movements[0].text, c.text);
    }
}

TEST(BankCsv, TheDecimalMarkIsToldByTheColumnOrAsked)
{
    const std::string head = "Fecha;Concepto;Importe\n";
    // Both amounts have exactly three digits after the point, so each could be thousands or
    // decimals. Guessing would be wrong by a factor of a thousand, hence the refusal that names
    // both readings.
    const std::string ambiguous = head + "01/11/2025;a;-1.234\n02/11/2025;b;-5.000\n";
    EXPECT_EQ(failureOf(ambiguous),
        "line 2: '-1.234' reads as -1,234.00 or as -1.234 and no amount tells the decimal mark; "
        "--decimal-comma reads it as the first, --decimal-point as the second");
    // One amount with two digits after a comma settles the whole column, including the rows above
    // it: -1.234 becomes -1234.00. The mark therefore cannot be decided row by row as the file
    // goes by.
    const Read told = readBytes(ambiguous + "03/11/2025;c;-12,50\n");
    ASSERT_EQ(told.movements.size(), 3u);
    EXPECT_EQ(AmountText(told.movements[0].amount), "-1234.00");
    EXPECT_EQ(AmountText(told.movements[1].amount), "-5000.00");
    // The two answers sit in different places of the options: the comma is a flag among the CSV
    // settings, the point a value of decimalMark.
    StatementOptions comma;
    comma.csv.decimalComma = true;
    EXPECT_EQ(AmountText(readBytes(ambiguous, comma).movements[0].amount), "-1234.00");
    StatementOptions point;
    point.decimalMark = StatementOptions::DecimalMark::Point;
    EXPECT_EQ(AmountText(readBytes(ambiguous, point).movements[0].amount), "-1.234");
    // In 1.234,56 the comma must be the decimal mark, while 12.50 has two digits after its point
    // and cannot be grouped thousands. The two contradict each other, so the file is refused, with
    // both lines named.
    EXPECT_EQ(failureOf(head + "01/11/2025;a;1.234,56\n02/11/2025;b;12.50\n"),
        "line 3: the amounts mix a decimal comma (line 2) and a decimal point (line 3)");
}

TEST(HtmlTables, UtfEightUnderAnotherDeclarationIsReadAsUtfEight)
{
    // Besides the wrong charset, the page has a title cell spanning three columns and an unnamed
    // empty column, neither of which may upset finding the header. Read as iso-8859-1, each
    // accented letter would come out as two characters.
    const std::string page
        = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
          "charset=iso-8859-1\"></head><body><table><tr><td colspan=\"3\">Movimientos</td></tr>"
          "<tr><td>Fecha Operación</td><td></td><td>Concepto</td><td>Importe</td></tr>"
          "<tr><td>30/11/2025</td><td></td><td>CRÉDITO&nbsp;NÓMINA</td><td>1.050,00</td></tr>"
          "</table></body></html>";
    const Read r = readBytes(page);
    EXPECT_EQ(r.format, StatementFormat::Html);
    ASSERT_EQ(r.movements.size(), 1u);
    // The non-breaking space of the page comes out as an ordinary one, so the text compares equal
    // to the same words typed by hand.
    EXPECT_EQ(r.movements[0].text, "CRÉDITO NÓMINA");
    EXPECT_EQ(AmountText(r.movements[0].amount), "1050.00");
    EXPECT_EQ(r.accounts.at(0).warnings,
        (std::vector<std::string> { "the page declares iso-8859-1 but its bytes are UTF-8; read as "
                                    "UTF-8" }));
}

TEST(StatementFormats, WorkbooksAreToldByContentNotName)
{
    // The function gets bare bytes, so there is no file name it could go by. It is given whole
    // files here, while readStatement passes it the first 4096 bytes.
    EXPECT_EQ(DetectStatementFormat(xlsx({ kHeader })), StatementFormat::Xlsx);
    // The mimetype entry alone is enough to tell an OpenDocument sheet; whether its content can be
    // read is left to the reader.
    EXPECT_EQ(DetectStatementFormat(
                  zipped({ { "mimetype", "application/vnd.oasis.opendocument.spreadsheet" } })),
        StatementFormat::Ods);
    EXPECT_EQ(DetectStatementFormat(ReadBytes(StatementFixture(kSheetFixtures[2].fixture))),
        StatementFormat::Xls);
    // Blank space ahead of the doctype must not hide that this is a page.
    EXPECT_EQ(DetectStatementFormat("\n\t<!DOCTYPE html><html>"), StatementFormat::Html);
}

} // namespace
