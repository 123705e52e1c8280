// The cells an xlsx's sheets hand over, each as its type and style say,
// from workbooks zipped here with the few parts that show one rule each.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ZippedParts.h"
#include "platform/locale/DateTime.h"
#include "platform/statement/Statement.h"
#include "platform/statement/StatementInput.h"
#include "platform/statement/WorkbookReader.h"

using namespace vandrel;

namespace {

// Default namespace of each sheet, workbook, style and string part wrapped here; a part given
// whole has to declare its own.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: bound to the r prefix in xl/workbook.xml, so that r:id resolves, and as the stem
// of the relationship types, as in kRel + "/worksheet".
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The fields are spliced into the XML as they stand, so a name or data holding & or < must come
// already escaped.
struct Sheet {
    std::string name;
    std::string part; ///< under xl/worksheets/
    std::string data; ///< the <sheetData> contents, or the whole part when it starts with '<?'
};

// A workbook of `sheets` in that order, their parts zipped in the reverse
// one; cell style 1 is a built-in date, 2 the file's own "#,##0.00".
std::string workbook(const std::vector<Sheet>& sheets, const std::string& strings = "",
    const std::string& workbookPr = "")
{
    std::string list;
    // The styles target is relative to xl/, while the strings target is absolute, so both forms of
    // path have to be resolved. The strings relationship is declared even when no strings part is
    // written, and such workbooks must still read.
    std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\""
                       "http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rS\" Type=\""
        + kRel + "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rT\" Type=\"" + kRel
        + "/sharedStrings\" Target=\"/xl/strings.xml\"/>";
    std::vector<std::pair<std::string, std::string>> parts;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // The id ties a <sheet> entry to its relationship: sheet 0 is r0 in both. A digit always
        // follows the r, so these ids cannot meet rS or rT.
        const std::string id = "r" + std::to_string(i);
        list += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + std::to_string(i + 1)
            + "\" r:id=\"" + id + "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRel
            + "/worksheet\" Target=\"worksheets/" + sheets[i].part + "\"/>";
        const std::string& data = sheets[i].data;
        // Inserting at the front is what reverses the parts: sheets A, B are zipped as B, A. A
        // reader going by the zip's order instead of the workbook's list would hand them over the
        // wrong way round.
        parts.insert(parts.begin(),
            { "xl/worksheets/" + sheets[i].part,
                data.rfind("<?", 0) == 0 ? data
                                         : "<?xml version=\"1.0\"?><worksheet xmlns=\"" + kMain
                        + "\"><sheetData>" + data + "</sheetData></worksheet>" });
    }
    // workbookPr goes before the sheets, the order the format's schema sets for these elements.
    parts.emplace_back("xl/workbook.xml",
        "<?xml version=\"1.0\"?><workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\">"
            + workbookPr + "<sheets>" + list + "</sheets></workbook>");
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    // The date format in cellStyleXfs is a decoy, since a cell's s counts in cellXfs alone. A
    // reader counting both lists would see formats 14, 0, 14, 164 and take s="1" for General and
    // s="2" for a date.
    parts.emplace_back("xl/styles.xml",
        "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + kMain
            + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/>"
              "</numFmts><cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
              "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf "
              "numFmtId=\"164\"/></cellXfs></styleSheet>");
    // Empty strings leave the part out altogether. Text starting with "<?" is the whole part,
    // which lets a test supply its own DOCTYPE; anything else is wrapped in an sst.
    if (!strings.empty()) {
        parts.emplace_back("xl/strings.xml",
            strings.rfind("<?", 0) == 0
                ? strings
                : "<?xml version=\"1.0\"?><sst xmlns=\"" + kMain + "\">" + strings + "</sst>");
    }
    return zipped(parts);
}

// The sheets as handed over; those named in `unwanted` are declined.
struct Recorded : SheetVisitor {
    std::vector<std::string> unwanted;
    std::vector<std::string> sheets;
    std::vector<std::pair<std::string, SheetRow>> rows;
    bool BeginSheet(const std::string& name) override
    {
        // Recorded before the answer, so declined sheets are listed too; only their rows should be
        // missing.
        sheets.push_back(name);
        return std::find(unwanted.begin(), unwanted.end(), name) == unwanted.end();
    }
    // Files the row under the sheet last begun, so BeginSheet must have been called before any row
    // arrives.
    void Row(const SheetRow& row) override { rows.emplace_back(sheets.back(), row); }
    void EndSheet() override { }
};

Recorded read(const std::string& bytes, std::vector<std::string> unwanted = {})
{
    Recorded r;
    r.unwanted = std::move(unwanted);
    StatementInput input = StatementInput::FromBytes(bytes);
    ReadXlsxSheets(input, r);
    return r;
}

// Gives the message of the refusal, or "(read)" when the workbook was accepted, which matches no
// expected message. An exception of another type passes through and fails the test.
std::string refusal(const std::string& bytes)
{
    try {
        read(bytes);
    } catch (const EStatementError& e) {
        return e.what();
    }
    return "(read)";
}

TEST(XlsxCells, EachAsItsTypeAndStyleSay)
{
    using K = SheetCell::Kind;
    struct Case {
        const char* what;
        std::string cell; ///< at A1
        K kind;
        std::string text;
        double number;
        // -1 where the style sets no number of decimals; compared for numbers only.
        int decimals;
    };
    // Decimals describe the display and do not round: 12.345 in style 2 stays 12.345 with 2
    // decimals. A missing shared string is still Text, though empty, whereas an error, a malformed
    // number or a formula without its saved value gives an Empty cell.
    const Case cases[] = {
        { "a number, General", "<c r=\"A1\"><v>-8.5</v></c>", K::Number, "", -8.5, -1 },
        { "a number shown to the cent", "<c r=\"A1\" s=\"2\"><v>12.345</v></c>", K::Number, "",
            12.345, 2 },
        { "a day, 1900 system", "<c r=\"A1\" s=\"1\"><v>45993</v></c>", K::Date, "", 45993, -1 },
        { "a shared string", "<c r=\"A1\" t=\"s\"><v>1</v></c>", K::Text, "Bizum", 0, -1 },
        { "a shared string that is not there", "<c r=\"A1\" t=\"s\"><v>7</v></c>", K::Text, "", 0,
            -1 },
        { "inline runs, the reading left out",
            "<c r=\"A1\" t=\"inlineStr\"><is><r><t>Caf</t></r><r><t xml:space=\"preserve\">"
            "\xC3\xA9 &amp; </t></r><rPh><t>KAFE</t></rPh></is></c>",
            K::Text, "Caf\xC3\xA9 & ", 0, -1 },
        { "a boolean", "<c r=\"A1\" t=\"b\"><v>1</v></c>", K::Text, "TRUE", 0, -1 },
        { "a formula's saved text", "<c r=\"A1\" t=\"str\"><f>A2&amp;\"\"</f><v>ok</v></c>",
            K::Text, "ok", 0, -1 },
        { "a formula's saved number in its style",
            "<c r=\"A1\" s=\"2\"><f>SUM(B1:B9)</f><v>3.5</v></c>", K::Number, "", 3.5, 2 },
        { "a formula saved without its value", "<c r=\"A1\"><f>NOW()</f></c>", K::Empty, "", 0,
            -1 },
        { "an error value", "<c r=\"A1\" t=\"e\"><v>#N/A</v></c>", K::Empty, "", 0, -1 },
        { "a number that is none", "<c r=\"A1\"><v>12abc</v></c>", K::Empty, "", 0, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // B1 follows the cell under test in every case, so the row is handed over with two cells
        // even when A1 comes out Empty, and a cell that upset the reading of its neighbour would
        // show. String 1 is split into two runs, "Biz" and "um", which must be joined.
        const Recorded r = read(
            workbook({ { "Hoja", "a.xml",
                         "<row r=\"1\">" + c.cell + "<c r=\"B1\" t=\"s\"><v>0</v></c></row>" } },
                "<si><t>x</t></si><si><r><t>Biz</t></r><r><t>um</t></r></si>"));
        ASSERT_EQ(r.rows.size(), 1u);
        const SheetRow& row = r.rows[0].second;
        EXPECT_EQ(row.number, 1);
        ASSERT_EQ(row.cells.size(), 2u);
        const SheetCell& a = row.cells[0];
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.text, c.text);
        // For text and empty cells the 0 in the table is only a filler and is not compared.
        if (c.kind == K::Number || c.kind == K::Date) {
            EXPECT_DOUBLE_EQ(a.number, c.number);
        }
        if (c.kind == K::Number) {
            EXPECT_EQ(a.decimals, c.decimals);
        }
        EXPECT_EQ(row.cells[1].text, "x");
    }
}

TEST(XlsxCells, DaysOfThe1904SystemCountFromItsFirstDay)
{
    const Recorded r = read(
        workbook({ { "Hoja", "a.xml", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>44531</v></c></row>" } },
            "", "<workbookPr date1904=\"true\"/>"));
    ASSERT_EQ(r.rows.size(), 1u);
    // The 1904 system starts 1462 days later: 44531 + 1462 = 45993, the same day as the 1900 case
    // above.
    EXPECT_EQ(ToIsoDate(r.rows[0].second.cells.at(0).number), "2025-12-02");
}

// Cells and rows without their reference follow the last; a row that
// goes back above the last is not the bank's.
TEST(XlsxCells, PlacedByTheirReferenceOrAfterTheLast)
{
    // Row by row: the first two cells fall at A1 and B1; the next row becomes 2, with 3 at C2 and
    // 4 after it at D2. Row 5 has a style but no value and is not handed over, yet it counts as
    // the last row, so row 4 is dropped. The dollars in $B$7 are ignored.
    const Recorded r = read(workbook({ { "Hoja", "a.xml",
        "<row><c><v>1</v></c><c><v>2</v></c></row><row><c r=\"C2\"><v>3</v></c><c><v>4</v></c>"
        "</row><row r=\"5\"><c r=\"A5\" s=\"1\"/></row><row r=\"4\"><c r=\"A4\"><v>9</v></c></row>"
        "<row r=\"7\"><c r=\"$B$7\"><v>5</v></c></row>" } }));
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0].second.number, 1);
    ASSERT_EQ(r.rows[0].second.cells.size(), 2u);
    EXPECT_EQ(r.rows[0].second.cells[1].number, 2);
    EXPECT_EQ(r.rows[1].second.number, 2);
    // A2 and B2 are filled in as Empty, so that a cell's index is its column: C2 is 2 and D2 is 3.
    ASSERT_EQ(r.rows[1].second.cells.size(), 4u);
    EXPECT_EQ(r.rows[1].second.cells[0].kind, SheetCell::Kind::Empty);
    EXPECT_EQ(r.rows[1].second.cells[3].number, 4);
    EXPECT_EQ(r.rows[2].second.number, 7);
    EXPECT_EQ(r.rows[2].second.cells.at(1).number, 5);
}

TEST(XlsxCells, SheetsComeInTheWorkbooksOrderEachOnlyIfWanted)
{
    // The part names are out of step on purpose: sorted by name they would give Notas,
    // Movimientos, Resumen, and by place in the zip Movimientos, Notas, Resumen. Only the
    // workbook's list gives the order expected.
    const std::string cell = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const Recorded r
        = read(workbook({ { "Resumen", "sheet9.xml", cell }, { "Notas", "sheet1.xml", "" },
                   { "Movimientos", "sheet2.xml", cell } }),
            { "Resumen" });
    // A sheet of no cells is not begun.
    EXPECT_EQ(r.sheets, (std::vector<std::string> { "Resumen", "Movimientos" }));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].first, "Movimientos");
}

TEST(XlsxCells, HostilePartsAreRefusedSayingWhich)
{
    const std::string cell = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const std::string shared = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    // Faults of the XML itself name the part; a bad cell reference is quoted instead, without its
    // part.
    const std::string bad = "is not an xlsx workbook that can be read (its part ";
    // Enough strings that reading them takes far longer than the one-cell sheet. The refusal must
    // still be about the sheet's bad reference.
    std::string many;
    for (int i = 0; i < 200000; ++i) {
        many += "<si><t>RECIBO " + std::to_string(i) + "</t></si>";
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // The sheet cut short starts with "<?" so that workbook() does not wrap it and close its open
    // elements. A0 fails because rows count from 1, and 1A because the letters must come first.
    const Case cases[] = {
        { "shared strings declaring entities",
            workbook({ { "Hoja", "a.xml", cell }, { "Otra", "b.xml", shared } },
                "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaa\">]><sst xmlns=\"" + kMain
                    + "\"><si><t>&a;</t></si></sst>"),
            bad + "xl/strings.xml is not well-formed XML, or declares entities)" },
        { "a sheet cut short",
            workbook({ { "Hoja", "a.xml",
                "<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"1\"><c r=\"A1\">" } }),
            bad + "xl/worksheets/a.xml is not well-formed XML, or declares entities)" },
        { "a cell reference that is none",
            workbook({ { "Hoja", "a.xml", "<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>" } }),
            "is not an xlsx workbook that can be read (not a cell reference: A0)" },
        { "a bad sheet while many strings are still read",
            workbook({ { "Hoja", "a.xml", "<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>" } }, many),
            "is not an xlsx workbook that can be read (not a cell reference: 1A)" },
        { "a workbook of no sheets", workbook({}),
            "is not an xlsx workbook that can be read (it holds no sheets)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole message is compared, so a refusal for another reason, or one naming another
        // part, fails too.
        EXPECT_EQ(refusal(c.bytes), c.message);
    }
}

} // namespace
