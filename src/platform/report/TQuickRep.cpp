/*
 * Lays out the bands of a report on a canvas, row by row, breaking pages as they fill. Run guards
 * against a second run and resets the counters, then hands over to a Runner, which sorts the bands
 * by type and compiles the detail expressions before walking the data set. The vertical position
 * is shared by all the band printing: fits compares it with the space left, printBand moves it
 * down, and startPage puts it back at the top margin. Each band clears its strip first and then
 * draws its elements in order.
 */
#include "platform/report/TQuickRep.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/report/LineLayout.h"
#include "platform/report/ReportExpression.h"

namespace vandrel {

namespace {

constexpr double kTenthsPerInch = 254.0;
constexpr double kPointsPerInch = 72.0;
constexpr std::size_t kDocumentNameLength = 31;

int roundTenths(Tenths t)
{
    return static_cast<int>(std::lround(t));
}

} // namespace

std::string TQuickRep::DocumentName() const
{
    return Utf8Prefix(ReportTitle, kDocumentNameLength);
}

/// One run's state: the canvas, the vertical position and the compiled
/// expressions of the detail band.
class TQuickRep::Runner {
public:
    // Keeps pointers into report.Bands, so the bands must not be changed while the run lasts, not
    // even from a callback. When several bands have one type, the last one is used. m_expressions
    // gets an entry for each detail element, null unless it is an Expr, so that both lists share
    // one index.
    Runner(TQuickRep& report, PrintCanvas& canvas)
        : m_report(report)
        , m_canvas(canvas)
        , m_geometry(canvas.Geometry())
    {
        for (const TQRBand& band : report.Bands) {
            switch (band.BandType) {
            case TQRBandType::rbTitle:
                m_title = &band;
                break;
            case TQRBandType::rbColumnHeader:
                m_header = &band;
                break;
            case TQRBandType::rbDetail:
                m_detail = &band;
                break;
            case TQRBandType::rbPageFooter:
                m_footer = &band;
                break;
            }
        }
        if (m_detail && report.DataSet) {
            for (const TQRElement& e : m_detail->Elements) {
                m_expressions.push_back(e.Kind == TQRElementKind::Expr
                        ? std::make_unique<ReportExpression>(e.Text, *report.DataSet)
                        : nullptr);
            }
        }
        m_footerReserve = m_footer ? m_footer->Height : 0;
    }

    TQRRunResult run();

private:
    // Converts a paper position to device units: at 600 dots per inch with no offset, 100 tenths
    // give 100 * 600 / 254 = 236.2, so 236.
    int dx(Tenths x) const
    {
        return static_cast<int>(
            std::lround((x - m_geometry.OffsetLeft) * m_geometry.DotsPerInchX / kTenthsPerInch));
    }
    int dy(Tenths y) const
    {
        return static_cast<int>(
            std::lround((y - m_geometry.OffsetTop) * m_geometry.DotsPerInchY / kTenthsPerInch));
    }

    // Messages are processed before the flag is read, so a cancel that arrives in them takes
    // effect at this very check.
    bool cancelled()
    {
        if (m_report.ProcessMessages) {
            m_report.ProcessMessages();
        }
        return m_report.m_cancelRequested;
    }

    // Both sides are rounded to whole tenths. With a length of 2970, a bottom margin of 100, a
    // footer of 60 and the position at 2700, 110 remain and a band of 105.8 (rounded to 106) fits;
    // at 2710 only 100 remain and it does not. Callers ask once and print after a single page
    // break, so a band taller than the page cannot cause endless breaks.
    bool fits(const TQRBand& band) const
    {
        const Tenths remaining = roundTenths(
            m_report.Page.Length - m_report.Page.BottomMargin - m_footerReserve - m_position);
        return remaining >= roundTenths(band.Height);
    }

    void startPage()
    {
        ++m_report.m_pageNumber;
        m_canvas.BeginPage();
        m_position = roundTenths(m_report.Page.TopMargin);
    }

    // Moves the position to the space that fits kept free for the footer. The old position is
    // lost, so nothing but startPage may follow before more bands print.
    void endPage()
    {
        if (m_footer) {
            m_position
                = roundTenths(m_report.Page.Length - m_report.Page.BottomMargin - m_footerReserve);
            printBand(*m_footer);
        }
        m_canvas.EndPage();
    }

    void pageBreak()
    {
        endPage();
        startPage();
        if (m_header) {
            printBand(*m_header);
        }
    }

    void printBand(const TQRBand& band)
    {
        const Tenths left = m_report.Page.LeftMargin;
        m_canvas.FillRect(dx(left), dy(m_position), dx(left + m_report.PrintableWidth),
            dy(m_position + band.Height));
        for (std::size_t i = 0; i < band.Elements.size(); ++i) {
            printElement(band.Elements[i], elementValue(band, i));
        }
        // The position advances by the rounded height, 106 for 105.8, so band tops stay on whole
        // tenths. The footer leaves it alone, as the page ends there.
        if (band.BandType != TQRBandType::rbPageFooter) {
            m_position += roundTenths(band.Height);
        }
    }

    ExpressionValue elementValue(const TQRBand& band, std::size_t index) const
    {
        const TQRElement& e = band.Elements[index];
        switch (e.Kind) {
        case TQRElementKind::Label:
            return { e.Text, false };
        case TQRElementKind::SysData:
            return { e.Text + std::to_string(m_report.m_pageNumber), false };
        case TQRElementKind::Expr:
            // Only the detail band has compiled expressions; an Expr element in another band
            // prints its text unchanged.
            if (&band == m_detail && index < m_expressions.size() && m_expressions[index]) {
                return m_expressions[index]->Evaluate(m_report.DataSet->GetFormatSettings());
            }
            return { e.Text, false };
        }
        return {};
    }

    void printElement(const TQRElement& e, const ExpressionValue& value);

    TQuickRep& m_report;
    PrintCanvas& m_canvas;
    DeviceGeometry m_geometry;
    const TQRBand* m_title = nullptr;
    const TQRBand* m_header = nullptr;
    const TQRBand* m_detail = nullptr;
    const TQRBand* m_footer = nullptr;
    std::vector<std::unique_ptr<ReportExpression>> m_expressions;
    Tenths m_footerReserve = 0;
    int m_position = 0; ///< whole tenths from the paper's top edge
};

// Places the box in tenths, converts its edges to device units, chooses the lines that fit, then
// clears the box and draws text and frame over it. The order matters, because the white fill would
// cover anything drawn earlier.
void TQuickRep::Runner::printElement(const TQRElement& e, const ExpressionValue& value)
{
    const Tenths bandLeft = m_report.Page.LeftMargin;
    const Tenths bandWidth = m_report.PrintableWidth;
    Tenths boxLeft = bandLeft + e.Left;
    // Left is ignored here. With a band from 100 that is 1900 wide, a right-aligned box of 300
    // starts at 100 + 1900 - 300 = 1700.
    if (e.AlignToBand) {
        switch (e.Alignment) {
        case TextAlignment::Left:
            boxLeft = bandLeft;
            break;
        case TextAlignment::Right:
            boxLeft = bandLeft + bandWidth - e.Width;
            break;
        case TextAlignment::Center:
            boxLeft = bandLeft + (bandWidth - e.Width) / 2;
            break;
        }
    }
    const Tenths boxTop = m_position + e.Top;
    int left = dx(boxLeft);
    int right = dx(boxLeft + e.Width);
    const int top = dy(boxTop);
    const int bottom = dy(boxTop + e.Height);
    const auto measure = [&](std::string_view s) { return m_canvas.TextWidth(e.Font, s); };

    // At least 1, since the line count below divides by it.
    const int lineHeight = std::max(1, m_canvas.FontHeight(e.Font));
    // A line prints while its bottom is at most 0.1 mm below the box.
    const int lowest = bottom + dy(m_geometry.OffsetTop + 1);
    // Adding OffsetTop above cancels the subtraction inside dy, leaving 0.1 mm as a plain length,
    // 2 units at 600 dots per inch. A box 94 units high with lines of 48 thus holds (94 + 2) / 48
    // = 2 lines.
    const int maxLines = std::max(0, (lowest - top) / lineHeight);

    std::vector<std::string> lines;
    if (e.AutoSize) {
        lines = ParagraphLines(value.Text);
        int widest = 0;
        for (const std::string& line : lines) {
            widest = std::max(widest, measure(line));
        }
        // The width comes from all paragraphs, including those dropped below for lack of height.
        // Centred, a box from 100 to 300 with a widest line of 51 becomes 175 to 226.
        if (e.Alignment == TextAlignment::Right) {
            left = right - widest;
        } else if (e.Alignment == TextAlignment::Center) {
            const int middle = (left + right) / 2;
            left = middle - widest / 2;
            right = left + widest;
        } else {
            right = left + widest;
        }
        if (static_cast<int>(lines.size()) > maxLines) {
            lines.resize(static_cast<std::size_t>(maxLines));
        }
    } else if (value.Numeric && measure(value.Text) > right - left) {
        // A number is never shown cut: it would read as another amount.
        lines = { HashFill(right - left, measure) };
    } else {
        lines = WrapLines(value.Text, right - left, measure, maxLines);
    }

    // For an AutoSize element, left and right are already fitted to the text, so only that width
    // is cleared.
    m_canvas.FillRect(left, top, right, bottom);
    int y = top;
    for (const std::string& line : lines) {
        if (!line.empty()) {
            switch (e.Alignment) {
            case TextAlignment::Left:
                m_canvas.TextOut(left, y, TextAlignment::Left, e.Font, line);
                break;
            case TextAlignment::Right:
                m_canvas.TextOut(right, y, TextAlignment::Right, e.Font, line);
                break;
            case TextAlignment::Center:
                m_canvas.TextOut((left + right) / 2, y, TextAlignment::Center, e.Font, line);
                break;
            }
        }
        // Empty lines draw nothing but still take up their height, which keeps blank paragraphs
        // visible as gaps.
        y += lineHeight;
    }
    if (e.FrameBottom) {
        // One point at 600 dots per inch is 600 / 72 = 8.3, so 8 units; coarse devices still get
        // 1.
        const int thickness
            = std::max(1, static_cast<int>(std::lround(m_geometry.DotsPerInchY / kPointsPerInch)));
        m_canvas.HorizontalLine(left, right, bottom - thickness, thickness);
    }
}

TQRRunResult TQuickRep::Runner::run()
{
    TTable& table = *m_report.DataSet;
    // Outside the try block, so a document that failed to begin is not ended.
    m_canvas.BeginDocument(m_report.DocumentName());
    try {
        // The page starts before the rows are looked at, so an empty data set with PrintIfEmpty
        // off still gives one page, with its footer if there is one.
        startPage();
        table.First();
        if (!table.Eof() || m_report.PrintIfEmpty) {
            if (cancelled()) {
                m_canvas.AbortDocument();
                return TQRRunResult::Cancelled;
            }
            if (m_title) {
                if (!fits(*m_title)) {
                    pageBreak();
                }
                printBand(*m_title);
            }
            if (m_header) {
                printBand(*m_header);
            }
            const int count = table.RecordCount();
            while (!table.Eof()) {
                if (cancelled()) {
                    m_canvas.AbortDocument();
                    return TQRRunResult::Cancelled;
                }
                ++m_report.m_rowsPrinted;
                if (m_detail) {
                    if (!fits(*m_detail)) {
                        pageBreak();
                    }
                    printBand(*m_detail);
                }
                // Moves on only after the band has printed, because the expressions read the
                // table's current row.
                table.Next();
                if (m_report.OnProgress && count > 0) {
                    // Row 3 of 8 reports 300 / 8 = 37. The product is computed in long long
                    // because an int would overflow beyond about 21 million rows.
                    m_report.OnProgress(static_cast<int>(
                        static_cast<long long>(m_report.m_rowsPrinted) * 100 / count));
                }
            }
        }
        endPage();
    } catch (...) {
        // What was drawn is still a document: end it, then report the failure.
        try {
            // A second failure while ending the document is swallowed, so that the caller receives
            // the first one.
            m_canvas.EndDocument();
        } catch (...) {
        }
        throw;
    }
    m_canvas.EndDocument();
    return TQRRunResult::Completed;
}

TQRRunResult TQuickRep::Run(PrintCanvas& canvas)
{
    if (!m_available || !DataSet) {
        return TQRRunResult::NotStarted;
    }
    m_available = false;
    // Cleared at the start, so a cancel requested before the run has no effect on it.
    m_cancelRequested = false;
    m_rowsPrinted = 0;
    m_pageNumber = 0;
    // The destructor makes the report available again on every way out, exceptions included. It is
    // declared before the Runner so that it also covers a failure in the Runner's constructor.
    struct AvailableAgain {
        bool& flag;
        ~AvailableAgain() { flag = true; }
    } again { m_available };
    Runner runner(*this, canvas);
    return runner.run();
}

} // namespace vandrel
