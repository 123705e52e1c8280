// The ledger report written as PDF, read back with pdftotext: the texts and
// where they stand on the paper, with the real fonts. Runs on a
// QGuiApplication, as a command-line tool would.

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "GuiLedger.h"
#include "platform/report/PdfPrintCanvas.h"
#include "report/QRvandrel.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;
constexpr double kTolerance = 0.2; // mm

struct Word {
    int page;
    QString text;
    double left, top, right; // mm from the paper's top-left corner
};

/// Every word of the file with its box, through pdftotext -bbox.
std::vector<Word> wordsOf(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), pdf, QStringLiteral("-") });
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << "pdftotext failed" << p.errorString() << p.readAllStandardError();
        return {};
    }
    std::vector<Word> words;
    QXmlStreamReader xml(p.readAllStandardOutput());
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            const double left = a.value("xMin").toDouble() * kMmPerPoint;
            const double top = a.value("yMin").toDouble() * kMmPerPoint;
            const double right = a.value("xMax").toDouble() * kMmPerPoint;
            words.push_back({ page, xml.readElementText(), left, top, right });
        }
    }
    return words;
}

/// The word with that text on that page; the first of them.
const Word* find(const std::vector<Word>& words, int page, const QString& text, int nth = 0)
{
    for (const Word& w : words) {
        if (w.page == page && w.text == text && nth-- == 0) {
            return &w;
        }
    }
    return nullptr;
}

int pdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), { pdf });
    p.waitForFinished(30000);
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

#define QCOMPARE_MM(actual, expected)                                                              \
    QVERIFY2(std::abs((actual) - (expected)) <= kTolerance,                                        \
        qPrintable(QStringLiteral("%1 mm, expected %2 mm").arg(actual).arg(expected)))

} // namespace

class TestReportPdf : public QObject {
    Q_OBJECT

private slots:
    void init();
    void textsStandWhereTheLayoutPutsThem();
    void cellsShowWhatFits();
    void emptyViewGivesTheFooterOnly();
    void lettersTheFontLacksStillPrint();
    void whiteFillsCoverWhatWasDrawn();

private:
    /// A ledger of entries and its report as PDF; the words read back.
    std::vector<Word> render(const std::vector<LedgerEntry>& entries, int expectedPages);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestReportPdf::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

std::vector<Word> TestReportPdf::render(const std::vector<LedgerEntry>& entries, int expectedPages)
{
    const std::string ledgerPath = (m_dir->path() + "/vdr.db").toStdString();
    const QString pdf = m_dir->path() + "/report.pdf";
    CreateLedgerFile(ledgerPath, entries);
    LedgerTable ledger;
    ledger.Table1.TableName = ledgerPath;
    FormatSettings fs = ReadFormatSettings();
    ledger.Table1.SetFormatSettings(fs);
    ledger.Table1.Open();
    const int pages = RenderLedgerReportPdf(ledger.Table1, pdf.toStdString());
    if (pages != expectedPages || pdfPages(pdf) != expectedPages) {
        qWarning() << "pages" << pages << pdfPages(pdf) << "expected" << expectedPages;
        return {};
    }
    return wordsOf(pdf);
}

void TestReportPdf::textsStandWhereTheLayoutPutsThem()
{
    std::vector<LedgerEntry> entries;
    for (int i = 1; i <= 100; ++i) {
        entries.push_back(Entry("2026-02-01", ("Fila" + std::to_string(i)).c_str(), 25.5, 10.0));
    }
    const auto words = render(entries, 3);
    QVERIFY(!words.empty());

    // The title, centred on the band, at the top margin of page 1 only.
    const Word* open = find(words, 1, "(");
    const Word* close = find(words, 1, ")");
    QVERIFY(open && close && find(words, 1, "Vandrel"));
    QCOMPARE_MM((open->left + close->right) / 2, 10.0 + 189.97 / 2);
    QCOMPARE_MM(open->top, 10.0);
    QVERIFY(!find(words, 2, "("));

    struct Column {
        const char* heading;
        double left;
        double width;
    };
    const Column columns[] = {
        { "Fecha", 0.26, 18.79 },
        { "Concepto", 21.70, 101.34 },
        { "Debe", 124.09, 18.79 },
        { "Haber", 143.40, 18.79 },
        { "Saldo", 164.57, 18.79 },
    };
    for (int page = 1; page <= 3; ++page) {
        for (const Column& c : columns) {
            const Word* h = find(words, page, c.heading);
            QVERIFY2(h, c.heading);
            QCOMPARE_MM(h->left, 10.0 + c.left);
            QCOMPARE_MM(h->top, page == 1 ? 20.6 : 10.0);
        }
        const Word* number = find(words, page, QString::number(page), 0);
        const Word* pageWord = find(words, page, "Page");
        QVERIFY(pageWord);
        QCOMPARE_MM(pageWord->top, 281.2);
        // The number is the word right after "Page".
        const auto at = std::find_if(
            words.begin(), words.end(), [&](const Word& w) { return &w == pageWord; });
        number = &*(at + 1);
        QCOMPARE(number->text, QString::number(page));
        QCOMPARE_MM(number->right, 10.0 + 189.97);
        const Word* credit = find(words, page, "Vandrel", page == 1 ? 1 : 0);
        QVERIFY(credit);
        QCOMPARE_MM(credit->left, 10.0 + 131.23);
        QCOMPARE_MM(credit->top, 281.2 - 0.53);
    }

    // Rows: text cells start at their left edge, amounts end at their right.
    struct Row {
        int number;
        int page;
        double top;
    };
    for (const Row r : { Row { 1, 1, 26.4 }, { 43, 1, 270.0 }, { 44, 2, 15.8 }, { 88, 2, 271.0 },
             { 89, 3, 15.8 }, { 100, 3, 15.8 + 11 * 5.8 } }) {
        const Word* concepto = find(words, r.page, QStringLiteral("Fila%1").arg(r.number));
        QVERIFY2(concepto, qPrintable(QString::number(r.number)));
        QCOMPARE_MM(concepto->left, 10.0 + 21.70);
        QCOMPARE_MM(concepto->top, r.top);
        const auto at = std::find_if(
            words.begin(), words.end(), [&](const Word& w) { return &w == concepto; });
        const Word& fecha = *(at - 1);
        const Word& debe = *(at + 1);
        const Word& haber = *(at + 2);
        const Word& saldo = *(at + 3);
        QCOMPARE(fecha.text, QStringLiteral("01/02/26"));
        QCOMPARE_MM(fecha.left, 10.0 + 0.26);
        QCOMPARE(debe.text, QStringLiteral("25,5"));
        QCOMPARE_MM(debe.right, 10.0 + 124.09 + 18.79);
        QCOMPARE(haber.text, QStringLiteral("10"));
        QCOMPARE_MM(haber.right, 10.0 + 143.40 + 18.79);
        QCOMPARE(saldo.text, QStringLiteral("-15,5"));
        QCOMPARE_MM(saldo.right, 10.0 + 164.57 + 18.79);
        QCOMPARE_MM(saldo.top, r.top);
    }
}

void TestReportPdf::cellsShowWhatFits()
{
    // Capitals: 80 of them are far wider than the cell.
    const std::string words80
        = "REPARACION URGENTE DEL TEJADO DE LA NAVE PRINCIPAL CON MATERIAL DE PRIMERA CALIDAD";
    const std::string oneWord(80, 'M');
    LedgerEntry undated;
    undated.Concepto = "auto-ayuda-grupal";
    undated.Debe = 1.0;
    const auto words = render(
        {
            Entry("2026-02-01", words80.substr(0, 80).c_str(), 123456789012.5, 1.0),
            Entry("2026-02-02", oneWord.c_str(), std::nullopt, -9876543210.25),
            undated,
        },
        1);
    QVERIFY(!words.empty());
    const double conceptoRight = 10.0 + 21.70 + 101.34;
    const double debeLeft = 10.0 + 124.09;
    const double debeRight = debeLeft + 18.79;
    const double saldoLeft = 10.0 + 164.57;
    const double saldoRight = saldoLeft + 18.79;

    // Row 1: the longest run of whole words that fits; then "#" where the
    // amounts would not fit, never a cut number.
    std::vector<const Word*> row1;
    for (const Word& w : words) {
        if (std::abs(w.top - 26.4) < 1.0) {
            row1.push_back(&w);
        }
    }
    QVERIFY(row1.size() > 4);
    QCOMPARE(row1[0]->text, QStringLiteral("01/02/26"));
    QString concepto;
    std::size_t i = 1;
    for (; i < row1.size() && row1[i]->left < debeLeft - 1; ++i) {
        concepto += (concepto.isEmpty() ? "" : " ") + row1[i]->text;
        QVERIFY(row1[i]->right <= conceptoRight + kTolerance);
    }
    QVERIFY2(QString::fromStdString(words80).startsWith(concepto + " "), qPrintable(concepto));
    QVERIFY(concepto.size() > 40);
    QVERIFY(concepto.size() < 70);
    const Word& debe = *row1[i];
    QVERIFY2(QRegularExpression("^#+$").match(debe.text).hasMatch(), qPrintable(debe.text));
    QVERIFY(debe.left >= debeLeft - kTolerance);
    QVERIFY(debe.right <= debeRight + kTolerance);
    QCOMPARE(row1[i + 1]->text, QStringLiteral("1"));
    const Word& saldo = *row1[i + 2];
    QVERIFY2(QRegularExpression("^#+$").match(saldo.text).hasMatch(), qPrintable(saldo.text));
    QVERIFY(saldo.left >= saldoLeft - kTolerance && saldo.right <= saldoRight + kTolerance);

    // Row 2: an over-wide first word is cut to what fits; a negative amount
    // too wide prints as "#", not as its minus sign.
    std::vector<const Word*> row2;
    for (const Word& w : words) {
        if (std::abs(w.top - 32.2) < 1.0) {
            row2.push_back(&w);
        }
    }
    QCOMPARE(row2.size(), 5u);
    QVERIFY(row2[1]->text.startsWith("MMMM"));
    QVERIFY(row2[1]->text.size() < 80);
    QVERIFY(row2[1]->right <= conceptoRight + kTolerance);
    QCOMPARE(row2[2]->text, QStringLiteral("0"));
    QVERIFY(row2[3]->text.startsWith("#"));
    QVERIFY(row2[4]->text.startsWith("#"));

    // Row 3: an empty date leaves its cell blank; hyphens break nothing
    // that fits.
    const Word* hyphens = find(words, 1, "auto-ayuda-grupal");
    QVERIFY(hyphens);
    QCOMPARE_MM(hyphens->top, 38.0);
    QCOMPARE_MM(hyphens->left, 10.0 + 21.70);
}

// Texts are drawn glyph by glyph from the report font; a character that
// font lacks (a check mark) still prints, through a font that has it, and
// accented letters come out as themselves.
void TestReportPdf::lettersTheFontLacksStillPrint()
{
    const auto words = render({ Entry("2026-02-01", "Año \u2713hecho", 1.0, 2.0) }, 1);
    QVERIFY(!words.empty());
    const Word* year = find(words, 1, QStringLiteral("Año"));
    const Word* done = find(words, 1, QStringLiteral("\u2713hecho"));
    QVERIFY(year);
    QVERIFY(done);
    QCOMPARE_MM(year->left, 10.0 + 21.70);
    QVERIFY(done->left > year->right);
}

void TestReportPdf::emptyViewGivesTheFooterOnly()
{
    const auto words = render({}, 1);
    QStringList texts;
    for (const Word& w : words) {
        texts << w.text;
    }
    QCOMPARE(texts.join(" "), QString(kLedgerReportCredit) + QStringLiteral(" Page 1"));
}

// The canvas leaves out white fills over paper that is still white; a fill
// over a text or a line must still cover it.
void TestReportPdf::whiteFillsCoverWhatWasDrawn()
{
    const QString pdf = m_dir->path() + "/fills.pdf";
    {
        PdfPrintCanvas canvas(pdf.toStdString());
        canvas.BeginDocument("fills");
        canvas.BeginPage();
        canvas.FillRect(0, 0, 4960, 7016); // white on white: nothing to draw
        canvas.TextOut(600, 600, TextAlignment::Left, ReportFont { "Arial", 40, true }, "Tapado");
        canvas.HorizontalLine(600, 3000, 1200, 40);
        canvas.TextOut(600, 3000, TextAlignment::Left, ReportFont { "Arial", 40, true }, "Visible");
        canvas.FillRect(500, 500, 3100, 1300); // covers the first text and the line
        canvas.EndPage();
        canvas.EndDocument();
    }
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"),
            QStringLiteral("-singlefile"), pdf, m_dir->path() + "/fills" });
    QVERIFY(p.waitForFinished(30000));
    QImage page(m_dir->path() + "/fills.png");
    QVERIFY(!page.isNull());
    const auto darkIn = [&](QRect r) {
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                dark += qGray(page.pixel(x, y)) < 128;
            }
        }
        return dark;
    };
    const double scale = 30.0 / 600.0;
    const auto onPage = [&](int l, int t, int r, int b) {
        return QRect(
            QPoint(int(l * scale), int(t * scale)), QPoint(int(r * scale), int(b * scale)));
    };
    QCOMPARE(darkIn(onPage(500, 500, 3100, 1300)), 0);
    QVERIFY(darkIn(onPage(500, 2900, 3100, 3600)) > 20);
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestReportPdf test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_report_pdf.moc"
