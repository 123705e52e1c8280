// The ledger report's page flow, texts and line layout, drawn on a canvas
// that records every call.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include <SQLiteCpp/SQLiteCpp.h>

#include "LedgerTestFiles.h"
#include "RecordingPrintCanvas.h"
#include "platform/db/EDatabaseError.h"
#include "platform/report/LineLayout.h"
#include "report/QRvandrel.h"

using namespace vandrel;
using namespace vandrel::testing;
using Kind = PrintCall::Kind;

namespace {

std::vector<LedgerEntry> rows(int count)
{
    std::vector<LedgerEntry> entries;
    for (int i = 1; i <= count; ++i) {
        entries.push_back(Entry("2026-03-01", ("Fila " + std::to_string(i)).c_str(), 1.0, 2.0));
    }
    return entries;
}

class ReportTest : public ::testing::Test {
protected:
    // A fresh ledger in a folder of its own, with the report over it.
    void make(const std::vector<LedgerEntry>& entries)
    {
        report.reset();
        ledger.reset();
        const auto folder = dir.path() / std::to_string(++m_ledgers);
        std::filesystem::create_directory(folder);
        path = (folder / "vdr.db").string();
        CreateLedgerFile(path, entries);
        ledger = std::make_unique<LedgerTable>();
        ledger->Table1.TableName = path;
        ledger->Table1.SetFormatSettings(SpanishSettings());
        ledger->Table1.Open();
        report = std::make_unique<TQuickRep>(LedgerReport(ledger->Table1));
    }

    TTable& table() { return ledger->Table1; }

    /// The texts drawn, as "page:text".
    std::vector<std::string> drawn() const
    {
        std::vector<std::string> out;
        for (const auto& t : canvas.texts()) {
            out.push_back(std::to_string(t.page) + ":" + t.call.text);
        }
        return out;
    }

    TempDir dir;
    std::string path;
    std::unique_ptr<LedgerTable> ledger;
    std::unique_ptr<TQuickRep> report;
    RecordingPrintCanvas canvas;

private:
    int m_ledgers = 0;
};

} // namespace

// Where every band lands, page for page, at the counts where pages fill.
TEST_F(ReportTest, PageFlowAtThePageBoundaries)
{
    struct Case {
        int rows;
        int pages;
    };
    for (const Case c : { Case { 0, 1 }, { 1, 1 }, { 43, 1 }, { 44, 2 }, { 88, 2 }, { 89, 3 } }) {
        SCOPED_TRACE(c.rows);
        canvas.calls.clear();
        make(rows(c.rows));
        ASSERT_EQ(report->Run(canvas), TQRRunResult::Completed);

        EXPECT_EQ(canvas.calls.front().kind, Kind::BeginDocument);
        EXPECT_EQ(canvas.calls.front().text, "( Vandrel ) ");
        EXPECT_EQ(canvas.calls.back().kind, Kind::EndDocument);
        EXPECT_EQ(canvas.count(Kind::BeginPage), c.pages);
        EXPECT_EQ(canvas.count(Kind::EndPage), c.pages);
        EXPECT_EQ(canvas.count(Kind::AbortDocument), 0);
        EXPECT_EQ(report->PageNumber(), c.pages);

        std::map<std::string, std::vector<std::pair<int, PrintCall>>> byText;
        for (const auto& t : canvas.texts()) {
            byText[t.call.text].push_back({ t.page, t.call });
        }
        // Title: page 1 only, centred on the band, at the top margin; none
        // (nor headings) for an empty view.
        const auto& title = byText["( Vandrel )"];
        ASSERT_EQ(title.size(), c.rows > 0 ? 1u : 0u);
        if (c.rows > 0) {
            EXPECT_EQ(title[0].first, 1);
            EXPECT_EQ(title[0].second.y, 100);
            EXPECT_EQ(title[0].second.x, 1049);
            EXPECT_EQ(title[0].second.alignment, TextAlignment::Center);
            EXPECT_EQ(title[0].second.font, (ReportFont { "Arial", 14, true }));
        }
        const auto& headings = byText["Saldo"];
        ASSERT_EQ(headings.size(), c.rows > 0 ? static_cast<std::size_t>(c.pages) : 0u);
        for (std::size_t i = 0; i < headings.size(); ++i) {
            EXPECT_EQ(headings[i].first, static_cast<int>(i) + 1);
            EXPECT_EQ(headings[i].second.y, i == 0 ? 206 : 100);
            EXPECT_EQ(headings[i].second.x, 1746);
        }
        // Rows: 43 on page 1 from 26.4 mm, 45 on every later page from
        // 15.8 mm, 5.8 mm apart.
        for (int r = 1; r <= c.rows; ++r) {
            const auto& row = byText["Fila " + std::to_string(r)];
            ASSERT_EQ(row.size(), 1u) << r;
            const int page = r <= 43 ? 1 : 2 + (r - 44) / 45;
            const int slot = r <= 43 ? r - 1 : (r - 44) % 45;
            EXPECT_EQ(row[0].first, page) << r;
            EXPECT_EQ(row[0].second.y, (page == 1 ? 264 : 158) + 58 * slot) << r;
            EXPECT_EQ(row[0].second.x, 317) << r;
        }
        // Every page, the last included, ends with its footer at 281.2 mm:
        // the number at the right margin, the credit text at its left.
        for (int p = 1; p <= c.pages; ++p) {
            const auto& number = byText["Page " + std::to_string(p)];
            ASSERT_EQ(number.size(), 1u) << p;
            EXPECT_EQ(number[0].first, p);
            EXPECT_EQ(number[0].second.y, 2812);
            EXPECT_EQ(number[0].second.x, 2000);
            EXPECT_EQ(number[0].second.alignment, TextAlignment::Right);
        }
        const auto& credit = byText[kLedgerReportCredit];
        ASSERT_EQ(credit.size(), static_cast<std::size_t>(c.pages));
        EXPECT_EQ(credit[0].second.x, 1412);
        EXPECT_EQ(credit[0].second.y, 2807);
        // After a complete run the current row is the last one.
        if (c.rows > 0) {
            EXPECT_EQ(table().RecNo(), c.rows);
            EXPECT_TRUE(table().Eof());
        }
    }
}

// A detail band fits while it starts at or above 275.4 mm: one tenth lower
// and it goes to the next page.
TEST_F(ReportTest, FitTestAtItsBoundary)
{
    make(rows(50));
    for (const auto& [topMargin, onFirstPage] :
        { std::pair { 2754 - 58 * 40, 41 }, { 2755 - 58 * 40, 40 } }) {
        SCOPED_TRACE(topMargin);
        canvas.calls.clear();
        TQuickRep r = LedgerReport(table());
        std::erase_if(r.Bands, [](const TQRBand& b) {
            return b.BandType == TQRBandType::rbTitle || b.BandType == TQRBandType::rbColumnHeader;
        });
        r.Page.TopMargin = topMargin;
        r.Run(canvas);
        int first = 0;
        int lowest = 0;
        for (const auto& t : canvas.texts()) {
            if (t.page == 1 && t.call.text.starts_with("Fila ")) {
                ++first;
                lowest = std::max(lowest, t.call.y);
            }
        }
        EXPECT_EQ(first, onFirstPage);
        EXPECT_LE(lowest, 2754);
    }
}

// What each cell prints: dates in the short date format, text as stored,
// amounts by the general number rule, and "#" for a number too wide.
TEST_F(ReportTest, CellTexts)
{
    make({
        Entry("2026-03-05", "Cuota", 25.5, 10.0),
        Entry("2026-12-31", "Sin haber", 150.0, std::nullopt),
        Entry(nullptr, nullptr, std::nullopt, 12.5),
        Entry("2026-01-02", "Enorme", 1e30, std::nullopt),
        Entry("2026-01-03", "Enorme al haber", std::nullopt, 1e30),
    });
    report->Run(canvas);
    // Cells in the order drawn, per row: Fecha, Concepto, Debe, Haber, Saldo.
    std::vector<std::string> detail;
    for (const auto& t : canvas.texts()) {
        if (t.call.y >= 264 && t.call.y < 2800) {
            detail.push_back(t.call.text);
        }
    }
    const std::string hashes(23, '#'); // 18.79 mm at 0.8 mm a character
    const std::vector<std::string> expected = {
        "05/03/26",
        "Cuota",
        "25,5",
        "10",
        "-15,5",
        "31/12/26",
        "Sin haber",
        "150",
        "0",
        "-150",
        /* empty Fecha and Concepto draw nothing */ "0",
        "12,5",
        "12,5",
        "02/01/26",
        "Enorme",
        hashes,
        "0",
        hashes,
        "03/01/26",
        "Enorme al haber",
        "0",
        hashes,
        hashes,
    };
    EXPECT_EQ(detail, expected);
}

// An expression naming a field the data set lacks, or doing arithmetic on a
// text, prints its own text on every row.
TEST_F(ReportTest, ExpressionThatCannotBeEvaluatedPrintsItself)
{
    make(rows(2));
    TQuickRep r = LedgerReport(table());
    for (TQRBand& b : r.Bands) {
        for (TQRElement& e : b.Elements) {
            if (e.Name == "QRExpr1") {
                e.Text = "[Nada]";
            } else if (e.Name == "QRExpr5") {
                e.Text = "[Concepto]-[Debe]";
            }
        }
    }
    r.Run(canvas);
    int own = 0;
    int arithmetic = 0;
    for (const auto& t : canvas.texts()) {
        own += t.call.text == "[Nada]";
        arithmetic += t.call.text == "[Concepto]-[Debe]";
    }
    EXPECT_EQ(own, 2);
    EXPECT_EQ(arithmetic, 2);
}

// Every element's box is filled white before its text, the band's first;
// the headings are underlined inside their boxes, 1 point thick.
TEST_F(ReportTest, BoxesAndHeadingLines)
{
    make(rows(1));
    report->Run(canvas);
    std::vector<PrintCall> lines;
    std::vector<PrintCall> fills;
    for (const PrintCall& c : canvas.calls) {
        (c.kind == Kind::Line ? lines : fills).push_back(c);
    }
    ASSERT_EQ(lines.size(), 5u);
    const int lefts[] = { 103, 317, 1341, 1534, 1746 };
    const int rights[] = { 291, 1330, 1529, 1722, 1934 };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].x, lefts[i]);
        EXPECT_EQ(lines[i].right, rights[i]);
        EXPECT_EQ(lines[i].bottom, 206 + 40); // the box's bottom edge, 3.97 mm down
        EXPECT_EQ(lines[i].bottom - lines[i].y, 4); // 1 pt at 254 dpi
    }
    // The detail band: its white box across the printable width, then one
    // box per cell.
    auto band = std::find_if(canvas.calls.begin(), canvas.calls.end(),
        [](const PrintCall& c) { return c.kind == Kind::FillRect && c.y == 264; });
    ASSERT_NE(band, canvas.calls.end());
    EXPECT_EQ(band->x, 100);
    EXPECT_EQ(band->right, 2000);
    EXPECT_EQ(band->bottom, 322);
    EXPECT_EQ((band + 1)->kind, Kind::FillRect);
    EXPECT_EQ((band + 1)->x, 103);
    EXPECT_EQ((band + 1)->bottom, 304);
    EXPECT_EQ((band + 2)->kind, Kind::Text);
}

// Cancel stops before the next row: the job is aborted, the page in
// progress gets no footer and the first row not printed is current.
TEST_F(ReportTest, CancelAbortsBeforeTheNextRow)
{
    make(rows(50));
    for (const int cancelAt : { 1, 2, 46 }) {
        SCOPED_TRACE(cancelAt);
        canvas.calls.clear();
        int calls = 0;
        report->ProcessMessages = [&] {
            if (++calls == cancelAt) {
                report->RequestCancel();
            }
        };
        EXPECT_EQ(report->Run(canvas), TQRRunResult::Cancelled);
        EXPECT_EQ(canvas.calls.back().kind, Kind::AbortDocument);
        EXPECT_EQ(canvas.count(Kind::EndDocument), 0);
        // Call 1 comes before the title, call n + 1 before row n.
        const int printed = std::max(0, cancelAt - 2);
        EXPECT_EQ(report->RowsPrinted(), printed);
        EXPECT_EQ(table().RecNo(), printed + 1);
        int footers = 0;
        for (const auto& t : canvas.texts()) {
            footers += t.call.text.starts_with("Page ");
        }
        EXPECT_EQ(footers, printed > 43 ? 1 : 0);
        EXPECT_TRUE(report->Available());
    }
}

// A run in progress refuses a second one; the progress value follows the
// rows; the report is available again afterwards.
TEST_F(ReportTest, SecondRunDuringARunDoesNothing)
{
    make(rows(7));
    std::vector<int> progress;
    RecordingPrintCanvas other;
    std::vector<TQRRunResult> nested;
    report->OnProgress = [&](int v) { progress.push_back(v); };
    report->ProcessMessages = [&] {
        EXPECT_FALSE(report->Available());
        nested.push_back(report->Run(other));
    };
    EXPECT_EQ(report->Run(canvas), TQRRunResult::Completed);
    EXPECT_EQ(nested, std::vector<TQRRunResult>(8, TQRRunResult::NotStarted));
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(progress, (std::vector<int> { 14, 28, 42, 57, 71, 85, 100 }));
    EXPECT_TRUE(report->Available());
}

// A pending entry that cannot be saved at the first move: the run stops,
// the document holds what was drawn (an empty page), the entry stays
// pending and the report is available again.
TEST_F(ReportTest, FailedFirstMoveEndsTheDocumentAndRethrows)
{
    make(rows(3));
    table().Edit();
    ledger->Table1Concepto.SetText("Cambiada");
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    EXPECT_THROW(report->Run(canvas), EDatabaseError);
    other.exec("ROLLBACK");
    std::vector<Kind> kinds;
    for (const PrintCall& c : canvas.calls) {
        kinds.push_back(c.kind);
    }
    EXPECT_EQ(
        kinds, (std::vector<Kind> { Kind::BeginDocument, Kind::BeginPage, Kind::EndDocument }));
    EXPECT_TRUE(report->Available());
    EXPECT_EQ(table().State(), DataSetState::Edit);

    canvas.calls.clear();
    EXPECT_EQ(report->Run(canvas), TQRRunResult::Completed);
    const auto texts = drawn();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "1:Cambiada"), texts.end());
}

TEST_F(ReportTest, DocumentNameIsTheTitleCutTo31Characters)
{
    make({});
    for (const auto& [title, name] :
        { std::pair<std::string, std::string> { "( Vandrel ) ", "( Vandrel ) " },
            { "Informe de cuentas del año dos mil veintiséis",
                "Informe de cuentas del año dos " } }) {
        canvas.calls.clear();
        report->ReportTitle = title;
        report->Run(canvas);
        EXPECT_EQ(canvas.calls.front().text, name);
    }
}

// An element shows the lines that fit its box: with this report's fonts
// exactly the first, the longest run of whole words that fits.
TEST_F(ReportTest, OnlyTheFirstLineOfALongConceptoPrints)
{
    const std::string word = "palabra "; // 8 characters: 6.4 mm
    std::string concepto;
    for (int i = 0; i < 10; ++i) {
        concepto += word;
    }
    make({ Entry("2026-03-01", concepto.c_str(), 1.0, 1.0) });
    for (TQRBand& b : report->Bands) {
        for (TQRElement& e : b.Elements) {
            if (e.Name == "QRExpr2") {
                e.Width = 450; // 56 characters: 7 words
            }
        }
    }
    report->Run(canvas);
    std::vector<std::string> cell;
    for (const auto& t : canvas.texts()) {
        if (t.call.x == 317 && t.call.y >= 264 && t.call.y < 2812) {
            cell.push_back(t.call.text);
        }
    }
    std::string first;
    for (int i = 0; i < 7; ++i) {
        first += word;
    }
    EXPECT_EQ(cell, std::vector<std::string> { first });
}

TEST(WrapLines, BreaksAfterSpacesHyphensAndCarriageReturns)
{
    const TextMeasure oneEach = [](std::string_view s) {
        int n = 0;
        for (const char c : s) {
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }
        return n;
    };
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { "Pago de la cuota mensual", 10, { "Pago de ", "la cuota ", "mensual" } },
        { "Pago de", 7, { "Pago de" } },
        // An over-wide first word is cut; the rest of it is dropped.
        { "Supercalifragilistico es", 10, { "Supercalif", "es" } },
        { "a Supercalifragilistico", 10, { "a ", "Supercalif" } },
        { "auto-ayuda-grupal", 12, { "auto-ayuda-", "grupal" } },
        // A negative amount breaks after its minus sign.
        { "-15,5", 3, { "-", "15," } },
        { "uno\rdos", 10, { "uno", "dos" } },
        { "uno\r\ndos", 10, { "uno", "dos" } },
        { "uno\ndos", 10, { "unodos" } },
        { "uno\r\rdos", 10, { "uno", "", "dos" } },
        { "", 10, { "" } },
        { "añoañoaño", 4, { "añoa" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrapLines(c.text, c.width, oneEach), c.lines) << c.text;
    }
    EXPECT_EQ(WrapLines("Pago de la cuota mensual", 10, oneEach, 1),
        std::vector<std::string> { "Pago de " });
    EXPECT_EQ(
        ParagraphLines("Page 12\r\nsegunda"), (std::vector<std::string> { "Page 12", "segunda" }));
    EXPECT_EQ(HashFill(5, oneEach), "#####");
    EXPECT_EQ(HashFill(0, oneEach), "");
}

// With the date-range filter on, the rows of the range print, in order.
TEST_F(ReportTest, PrintsTheFilteredView)
{
    make({
        Entry("2026-02-28", "Febrero", 1.0, 1.0),
        Entry("2026-03-01", "Marzo uno", 1.0, 1.0),
        Entry("2026-04-01", "Abril", 1.0, 1.0),
        Entry("2026-03-31", "Marzo fin", 1.0, 1.0),
    });
    table().SetFilter("([Fecha] >= '01/03/2026') AND [Fecha] <= '31/03/2026'");
    table().SetFiltered(true);
    report->Run(canvas);
    std::vector<std::string> conceptos;
    for (const auto& t : canvas.texts()) {
        if (t.call.x == 317 && t.call.y >= 264 && t.call.y < 2800) {
            conceptos.push_back(t.call.text);
        }
    }
    EXPECT_EQ(conceptos, (std::vector<std::string> { "Marzo uno", "Marzo fin" }));
    EXPECT_EQ(report->RowsPrinted(), 2);
}

TEST_F(ReportTest, PrintsTheRowsInTheOrderShown)
{
    make({
        Entry("2026-03-05", "Tercero", 1.0, 1.0),
        Entry("2026-03-01", "Primero", 1.0, 1.0),
        Entry("2026-03-09", "Cuarto", 1.0, 1.0),
        Entry("2026-03-01", "Segundo", 1.0, 1.0),
    });
    auto printed = [&] {
        RecordingPrintCanvas paper;
        report->Run(paper);
        std::vector<std::string> conceptos;
        for (const auto& t : paper.texts()) {
            if (t.call.x == 317 && t.call.y >= 264 && t.call.y < 2800) {
                conceptos.push_back(t.call.text);
            }
        }
        return conceptos;
    };
    using Texts = std::vector<std::string>;
    table().SetSort(&ledger->Table1Fecha);
    EXPECT_EQ(printed(), (Texts { "Primero", "Segundo", "Tercero", "Cuarto" }));
    table().SetSort(&ledger->Table1Fecha, true);
    EXPECT_EQ(printed(), (Texts { "Cuarto", "Tercero", "Primero", "Segundo" }));
}

// Positions are measured from the paper's corner: a device whose printable
// area starts inside the paper gets them moved by that offset, at its own
// resolution.
TEST_F(ReportTest, DevicePositionsFromThePapersCorner)
{
    make(rows(1));
    canvas.geometry = { 600, 300, 50, 30 };
    report->Run(canvas);
    const auto texts = canvas.texts();
    const auto page = std::find_if(
        texts.begin(), texts.end(), [](const auto& t) { return t.call.text == "Page 1"; });
    ASSERT_NE(page, texts.end());
    EXPECT_EQ(page->call.x, 4606); // (1999.7 - 5.0 mm) at 600 dpi
    EXPECT_EQ(page->call.y, 3286); // (281.2 - 3.0 mm) at 300 dpi
    const auto fecha = std::find_if(
        texts.begin(), texts.end(), [](const auto& t) { return t.call.text == "Fecha"; });
    ASSERT_NE(fecha, texts.end());
    EXPECT_EQ(fecha->call.x, 124); // (10.26 - 5.0 mm) at 600 dpi
    EXPECT_EQ(fecha->call.y, 208); // (20.6 - 3.0 mm) at 300 dpi
}

// The lines are those of filling word by word, whatever the widths: checked
// against that plain filling on random texts, with letters of unequal width.
TEST(WrapLines, SameAsFillingWordByWord)
{
    const TextMeasure uneven = [](std::string_view s) {
        int w = 0;
        for (const char c : s) {
            w += c == 'm' ? 5 : c == 'i' ? 1 : c == ' ' ? 2 : 3;
        }
        return w;
    };
    const auto reference = [&](std::string_view paragraph, int width) {
        std::vector<std::string> lines;
        std::string line;
        bool empty = true;
        while (!paragraph.empty()) {
            const std::size_t end = paragraph.find_first_of(" -");
            const std::size_t n = end == std::string_view::npos ? paragraph.size() : end + 1;
            const std::string word(paragraph.substr(0, n));
            if (empty) {
                if (uneven(word) <= width) {
                    line = word;
                    empty = false;
                } else {
                    std::string cut;
                    for (const char c : word) {
                        if (uneven(cut + c) > width) {
                            break;
                        }
                        cut += c;
                    }
                    lines.push_back(cut);
                }
                paragraph.remove_prefix(n);
            } else if (uneven(line + word) <= width) {
                line += word;
                paragraph.remove_prefix(n);
            } else {
                lines.push_back(line);
                line.clear();
                empty = true;
            }
        }
        if (!empty || lines.empty()) {
            lines.push_back(line);
        }
        return lines;
    };
    std::mt19937 random(7);
    const std::string alphabet = "mmiiaeo  -";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            text += alphabet[random() % alphabet.size()];
        }
        const int width = static_cast<int>(random() % 30);
        ASSERT_EQ(WrapLines(text, width, uneven), reference(text, width))
            << '"' << text << "\" in " << width;
    }
}
