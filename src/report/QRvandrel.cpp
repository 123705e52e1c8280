/*
 * Builds the ledger report from two constant tables, one of bands and one of the elements in them,
 * and can print it to a PDF file. LedgerReport() sets the page, then joins each band with its
 * elements by band type, turning millimetres into tenths on the way. RenderLedgerReportPdf()
 * builds a new report on each call, runs it on a PDF canvas and reads the page count from that
 * canvas.
 */
#include "report/QRvandrel.h"

#include "platform/db/TTable.h"
#include "platform/report/PdfPrintCanvas.h"

namespace vandrel {

const char* const kLedgerReportCredit = "Vandrel - libro de cuentas";

namespace {

enum class FontRole {
    Report, ///< the report font: Arial 8 pt
    Title, ///< Arial 14 pt bold
};

// One band of the report. Its type is also the key by which elements find it, so a second row of
// the same type would get a copy of the same elements.
struct BandRow {
    const char* name;
    TQRBandType type;
    double height; ///< mm
};

// One printed item, placed relative to its band. A negative top is allowed: QRLabel7 at -0.53 mm
// starts just above the footer band's upper edge.
struct ElementRow {
    const char* name;
    TQRBandType band;
    TQRElementKind kind;
    // Null stands for kLedgerReportCredit.
    const char* text;
    double left; ///< mm, from the band's left edge
    double top;
    double width;
    double height;
    TextAlignment alignment;
    bool alignToBand;
    bool autoSize;
    FontRole font;
    bool frameBottom;
};

constexpr auto Title = TQRBandType::rbTitle;
constexpr auto Header = TQRBandType::rbColumnHeader;
constexpr auto Detail = TQRBandType::rbDetail;
constexpr auto Footer = TQRBandType::rbPageFooter;
constexpr auto Label = TQRElementKind::Label;
constexpr auto Expr = TQRElementKind::Expr;
constexpr auto SysData = TQRElementKind::SysData;
constexpr auto L = TextAlignment::Left;
constexpr auto R = TextAlignment::Right;
constexpr auto C = TextAlignment::Center;

// clang-format off
const BandRow kBands[] = {
    {"TitleBand1",        Title,  10.58},
    {"ColumnHeaderBand1", Header,  5.82},
    {"DetailBand1",       Detail,  5.82},
    {"PageFooterBand1",   Footer,  5.82},
};

// QRLabel7's text is kLedgerReportCredit.
const ElementRow kElements[] = {
    // name         band    kind     text              left    top    width   height align band   auto   font             frame
    {"QRLabel1",   Title,  Label,   "( Vandrel )",     74.61,  0,     40.48,  6.09,  C,    true,  false, FontRole::Title,  false},
    {"QRLabel2",   Header, Label,   "Fecha",            0.26,  0,     18.79,  3.97,  L,    false, false, FontRole::Report, true},
    {"QRLabel3",   Header, Label,   "Concepto",        21.70,  0,    101.34,  3.97,  L,    false, false, FontRole::Report, true},
    {"QRLabel4",   Header, Label,   "Debe",           124.09,  0,     18.79,  3.97,  L,    false, false, FontRole::Report, true},
    {"QRLabel5",   Header, Label,   "Haber",          143.40,  0,     18.79,  3.97,  L,    false, false, FontRole::Report, true},
    {"QRLabel6",   Header, Label,   "Saldo",          164.57,  0,     18.79,  3.97,  L,    false, false, FontRole::Report, true},
    {"QRExpr1",    Detail, Expr,    "[Fecha]",          0.26,  0,     18.79,  3.97,  L,    false, false, FontRole::Report, false},
    {"QRExpr2",    Detail, Expr,    "[Concepto]",      21.70,  0,    101.34,  3.97,  L,    false, false, FontRole::Report, false},
    {"QRExpr3",    Detail, Expr,    "[Debe]",         124.09,  0,     18.79,  3.97,  R,    false, false, FontRole::Report, false},
    {"QRExpr4",    Detail, Expr,    "[Haber]",        143.40,  0,     18.79,  3.97,  R,    false, false, FontRole::Report, false},
    {"QRExpr5",    Detail, Expr,    "[Haber]-[Debe]", 164.57,  0,     18.79,  3.97,  R,    false, false, FontRole::Report, false},
    {"QRSysData1", Footer, SysData, "Page ",          180.97,  0,      9.00,  3.97,  R,    true,  true,  FontRole::Report, false},
    {"QRLabel7",   Footer, Label,   nullptr,          131.23, -0.53,  45.24,  3.97,  L,    false, true,  FontRole::Report, false},
};
// clang-format on

constexpr double kTenthsPerMm = 10.0;

} // namespace

TQuickRep LedgerReport(TTable& table)
{
    TQuickRep report;
    report.Name = "QuickRep1";
    // The report keeps a pointer to the table, not a copy of its rows.
    report.DataSet = &table;
    report.Page.PaperSize = TQRPaperSize::A4;
    report.Page.Orientation = TQROrientation::poPortrait;
    // Page lengths are in tenths of a millimetre: 2100 by 2970 is 210 by 297 mm, and a margin of
    // 100 is 10 mm.
    report.Page.Width = 2100;
    report.Page.Length = 2970;
    report.Page.TopMargin = 100;
    report.Page.BottomMargin = 100;
    report.Page.LeftMargin = 100;
    report.Page.RightMargin = 100;
    report.Page.Columns = 1;
    report.Page.ColumnSpace = 0;
    // In tenths too, 189.97 mm, just under the 190 mm between the margins. QRSysData1 ends exactly
    // there: 180.97 + 9.00 = 189.97.
    report.PrintableWidth = 1899.7;
    report.Font = ReportFont { "Arial", 8, false };
    report.FirstPageHeader = true;
    report.LastPageFooter = true;
    report.PrintIfEmpty = false;
    report.ShowProgress = true;
    report.ReportTitle = "( Vandrel ) ";
    report.PrinterSettings = TQRPrinterSettings {};

    const ReportFont titleFont { "Arial", 14, true };
    for (const BandRow& b : kBands) {
        TQRBand band;
        band.Name = b.name;
        band.BandType = b.type;
        // The tables are in millimetres and the report in tenths, so the title band's 10.58
        // becomes 105.8.
        band.Height = b.height * kTenthsPerMm;
        for (const ElementRow& r : kElements) {
            // Elements keep their table order within a band: one in the title, five each in the
            // header and detail, two in the footer. An element whose type has no row in kBands
            // would be left out without an error.
            if (r.band != b.type) {
                continue;
            }
            TQRElement e;
            e.Name = r.name;
            e.Kind = r.kind;
            e.Text = r.text ? r.text : kLedgerReportCredit;
            // Set whatever the kind; QRSysData1 is the only SysData row in the table.
            e.Data = TQRSysDataType::qrsPageNumber;
            e.Left = r.left * kTenthsPerMm;
            e.Top = r.top * kTenthsPerMm;
            e.Width = r.width * kTenthsPerMm;
            e.Height = r.height * kTenthsPerMm;
            e.Alignment = r.alignment;
            e.AlignToBand = r.alignToBand;
            e.AutoSize = r.autoSize;
            // Copies report.Font, so that font has to be set before this loop; a later change to
            // it would not reach the elements.
            e.Font = r.font == FontRole::Title ? titleFont : report.Font;
            e.FrameBottom = r.frameBottom;
            band.Elements.push_back(std::move(e));
        }
        report.Bands.push_back(std::move(band));
    }
    return report;
}

int RenderLedgerReportPdf(TTable& table, const std::string& pdfPath)
{
    TQuickRep report = LedgerReport(table);
    PdfPrintCanvas canvas(pdfPath);
    report.Run(canvas);
    // Read after Run(), since the pages are drawn there.
    return canvas.PageCount();
}

} // namespace vandrel
