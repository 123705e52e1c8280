#pragma once

#include <memory>
#include <string>

#include "platform/report/PrintCanvas.h"

namespace vandrel {

/// A print canvas that draws with QPainter into a PDF file: one PDF page per
/// report page, A4 portrait with nothing unprintable (the PDF page is the
/// paper), 600 dots per inch. Pages go to the file as they end, so the file
/// grows, not the memory. Needs a QGuiApplication (fonts); Qt Widgets are
/// not used.
///
/// AbortDocument closes the file with what it has: the caller, who named
/// it, deletes it.
class PdfPrintCanvas final : public PrintCanvas {
public:
    /// The file is created (or emptied) at BeginDocument.
    explicit PdfPrintCanvas(std::string path);
    ~PdfPrintCanvas() override;

    DeviceGeometry Geometry() const override;

    /// Throws std::runtime_error when the file cannot be written.
    void BeginDocument(const std::string& title) override;
    void BeginPage() override;
    void EndPage() override;
    void EndDocument() override;
    void AbortDocument() override;

    void FillRect(int left, int top, int right, int bottom) override;
    void TextOut(int x, int y, TextAlignment alignment, const ReportFont& font,
        std::string_view text) override;
    void HorizontalLine(int left, int right, int y, int thickness) override;
    int TextWidth(const ReportFont& font, std::string_view text) override;
    int FontHeight(const ReportFont& font) override;

    /// Pages begun so far.
    int PageCount() const { return m_pages; }

private:
    struct State;

    std::string m_path;
    std::unique_ptr<State> m_state;
    int m_pages = 0;
};

/// Whether the file at `path` ends as a whole PDF does ("%%EOF" among its
/// last bytes). Qt's PDF writer says nothing when a write fails, so a full
/// disk leaves a cut file that only this tells apart.
bool IsWholePdfFile(const std::string& path);

} // namespace vandrel
