#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/report/PrintCanvas.h"

namespace vandrel {

class TTable;

/// Lengths of a report are in tenths of a millimetre, measured from the
/// paper's top-left corner; fractions are kept (1058 tenths is 10.58 mm's
/// band height of 105.8).
using Tenths = double;

enum class TQRBandType {
    rbTitle, ///< once, at the top of the first page, when there are rows
    rbColumnHeader, ///< on every page that holds rows
    rbDetail, ///< once per row
    rbPageFooter, ///< at the bottom of every page
};

enum class TQRElementKind {
    Label, ///< a fixed text
    Expr, ///< an expression over the data set's fields
    SysData, ///< report data: the page number
};

enum class TQRSysDataType {
    qrsPageNumber,
};

/// One printable element of a band. Left and Top are measured from the
/// band's left and top edges.
struct TQRElement {
    std::string Name;
    TQRElementKind Kind = TQRElementKind::Label;
    /// Label: its text. Expr: the expression. SysData: the text before the data.
    std::string Text;
    TQRSysDataType Data = TQRSysDataType::qrsPageNumber;
    Tenths Left = 0;
    Tenths Top = 0;
    Tenths Width = 0;
    Tenths Height = 0;
    TextAlignment Alignment = TextAlignment::Left;
    /// The box is placed on the band by its alignment (left edge, centre or
    /// right edge of the band) instead of at Left.
    bool AlignToBand = false;
    /// One unbroken line per paragraph; the box takes the widest line's
    /// width, keeping the edge its alignment names.
    bool AutoSize = false;
    ReportFont Font;
    /// A black line 1 point thick along the inside of the box's bottom edge.
    bool FrameBottom = false;
};

struct TQRBand {
    std::string Name;
    TQRBandType BandType = TQRBandType::rbDetail;
    Tenths Height = 0;
    std::vector<TQRElement> Elements;
};

enum class TQRPaperSize {
    A4,
};

enum class TQROrientation {
    poPortrait,
};

/// The paper and margins a report is laid out for.
struct TQRPage {
    TQRPaperSize PaperSize = TQRPaperSize::A4;
    TQROrientation Orientation = TQROrientation::poPortrait;
    Tenths Width = 2100;
    Tenths Length = 2970;
    Tenths TopMargin = 100;
    Tenths BottomMargin = 100;
    Tenths LeftMargin = 100;
    Tenths RightMargin = 100;
    int Columns = 1;
    Tenths ColumnSpace = 0;
};

/// What the report asks of the printer for its job.
struct TQRPrinterSettings {
    int Copies = 1;
    bool Duplex = false;
    int PaperSource = 0; ///< 0: the first (upper) bin
    int FirstPage = 0; ///< 0 and 0: all pages
    int LastPage = 0;
};

enum class TQRRunResult {
    NotStarted, ///< a run was already in progress
    Completed, ///< the document was ended and is whole
    Cancelled, ///< the document was aborted
};

/// A banded report over a data set: a title band, a column-header band, a
/// detail band printed once per row and a page-footer band, printed onto a
/// PrintCanvas page by page. Nothing of a run is kept beyond the page being
/// drawn, so a run's memory does not grow with the rows.
class TQuickRep {
public:
    std::string Name;
    /// The data set the rows come from; not owned.
    TTable* DataSet = nullptr;
    TQRPage Page;
    /// The width of every band, from the left margin.
    Tenths PrintableWidth = 1900;
    ReportFont Font;
    bool FirstPageHeader = true;
    bool LastPageFooter = true;
    /// Whether the title and headings print when the data set has no row.
    bool PrintIfEmpty = true;
    bool ShowProgress = true;
    /// The print job's document name (its first 31 characters).
    std::string ReportTitle;
    TQRPrinterSettings PrinterSettings;
    std::vector<TQRBand> Bands;

    /// Runs before the title and before every row, so that the window system
    /// can process pending messages (and a Cancel click can arrive).
    std::function<void()> ProcessMessages;
    /// Receives rows printed × 100 ÷ record count after every row.
    std::function<void(int)> OnProgress;

    /// False while a run is in progress.
    bool Available() const { return m_available; }
    /// Asks the run in progress to stop before its next row.
    void RequestCancel() { m_cancelRequested = true; }
    /// The 1-based number of the page being filled; 0 before the first page.
    int PageNumber() const { return m_pageNumber; }
    /// Detail bands printed in the current (or last) run.
    int RowsPrinted() const { return m_rowsPrinted; }

    /// The job's document name: ReportTitle cut to 31 characters.
    std::string DocumentName() const;

    /// Prints the report onto canvas, walking DataSet from its first row to
    /// its end; the data set is left on the last row printed, or after a
    /// cancel on the first row not printed. Returns NotStarted at once when a
    /// run is in progress. A failure (the data set's move refused, the canvas
    /// failing) ends the document with what was drawn, makes the report
    /// available again and is rethrown.
    TQRRunResult Run(PrintCanvas& canvas);

private:
    class Runner;

    bool m_available = true;
    bool m_cancelRequested = false;
    int m_pageNumber = 0;
    int m_rowsPrinted = 0;
};

} // namespace vandrel
