#pragma once

#include <string>
#include <string_view>

namespace vandrel {

/// A font as the report asks for it: family, size in points, weight.
struct ReportFont {
    std::string Family = "Arial";
    int Size = 8; ///< points
    bool Bold = false;
    friend bool operator==(const ReportFont&, const ReportFont&) = default;
};

/// Where a text stands relative to the point it is drawn at.
enum class TextAlignment {
    Left, ///< the text starts at x
    Right, ///< the text ends at x
    Center, ///< the text is centred on x
};

/// What a canvas tells the report about its device, for the conversion of
/// tenths of a millimetre into device units.
struct DeviceGeometry {
    double DotsPerInchX = 600;
    double DotsPerInchY = 600;
    /// The unprintable margin at the paper's left and top edges, in tenths
    /// of a millimetre: positions are measured from the paper's corner.
    double OffsetLeft = 0;
    double OffsetTop = 0;
};

/// The drawing surface of a print job, in device units, the origin at the
/// top-left corner of the printable area. A job is BeginDocument, then for
/// each page BeginPage ... EndPage, then EndDocument (the job is complete)
/// or AbortDocument (everything drawn since BeginDocument is discarded).
/// Texts are UTF-8; a text's top is at y.
class PrintCanvas {
public:
    PrintCanvas() = default;
    PrintCanvas(const PrintCanvas&) = delete;
    PrintCanvas& operator=(const PrintCanvas&) = delete;
    virtual ~PrintCanvas() = default;

    virtual DeviceGeometry Geometry() const = 0;

    virtual void BeginDocument(const std::string& title) = 0;
    virtual void BeginPage() = 0;
    virtual void EndPage() = 0;
    virtual void EndDocument() = 0;
    virtual void AbortDocument() = 0;

    /// Fills the rectangle from (left, top) to (right, bottom), the right
    /// and bottom edges excluded, in white.
    virtual void FillRect(int left, int top, int right, int bottom) = 0;
    /// Draws text in black with its top at y, placed on x by alignment.
    virtual void TextOut(
        int x, int y, TextAlignment alignment, const ReportFont& font, std::string_view text)
        = 0;
    /// A black horizontal line from left to right (excluded), `thickness`
    /// units high, its top edge at y.
    virtual void HorizontalLine(int left, int right, int y, int thickness) = 0;

    /// The advance width of text in font, in device units.
    virtual int TextWidth(const ReportFont& font, std::string_view text) = 0;
    /// The height of a line of text in font (ascent plus descent).
    virtual int FontHeight(const ReportFont& font) = 0;
};

} // namespace vandrel
