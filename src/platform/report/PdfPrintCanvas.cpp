#include "platform/report/PdfPrintCanvas.h"

#include <cmath>
#include <stdexcept>
#include <algorithm>
#include <deque>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace vandrel {

namespace {

constexpr int kResolution = 600;

QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

struct PdfPrintCanvas::State {
    explicit State(const std::string& path)
        : writer(QString::fromStdString(path))
    {
        writer.setResolution(kResolution);
        writer.setCreator(QStringLiteral("Vandrel"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    }

    struct Face {
        ReportFont key;
        QFont font;
        QFontMetricsF metrics;
    };

    // The report uses a couple of fonts; a short list beats a map.
    const Face& face(const ReportFont& f)
    {
        for (const Face& existing : faces) {
            if (existing.key == f) {
                return existing;
            }
        }
        QFont font(QString::fromStdString(f.Family));
        font.setStyleHint(QFont::SansSerif);
        font.setPointSize(f.Size);
        font.setBold(f.Bold);
        font = QFont(font, &writer);
        faces.push_back({ f, font, QFontMetricsF(font, &writer) });
        return faces.back();
    }

    // A text is measured to lay it out and again to place it: shaping it
    // once is enough.
    double advance(const ReportFont& f, std::string_view text)
    {
        const Face& fc = face(f);
        if (&fc != lastFace || text != lastText) {
            lastFace = &fc;
            lastText.assign(text);
            lastAdvance = fc.metrics.horizontalAdvance(toQString(text));
        }
        return lastAdvance;
    }

    /// A white fill where the page is still white changes nothing on paper:
    /// it is left out of the file. A new page is white; what is drawn on it
    /// is kept as marks, and a fill that touches a mark is drawn.
    bool whiteAlready(const QRect& r) const
    {
        for (const QRect& m : marks) {
            if (m.intersects(r)) {
                return false;
            }
        }
        return true;
    }

    QPdfWriter writer;
    QPainter painter;
    std::deque<Face> faces; // stable addresses: `current` points into it
    const QFont* current = nullptr;
    std::vector<QRect> marks; ///< what was drawn on this page, over the white
    const Face* lastFace = nullptr;
    std::string lastText;
    double lastAdvance = 0;
};

PdfPrintCanvas::PdfPrintCanvas(std::string path)
    : m_path(std::move(path))
    , m_state(std::make_unique<State>(m_path))
{
}

PdfPrintCanvas::~PdfPrintCanvas()
{
    if (m_state->painter.isActive()) {
        m_state->painter.end();
    }
}

DeviceGeometry PdfPrintCanvas::Geometry() const
{
    return { kResolution, kResolution, 0, 0 };
}

void PdfPrintCanvas::BeginDocument(const std::string& title)
{
    m_state->writer.setTitle(QString::fromStdString(title));
    if (!m_state->painter.begin(&m_state->writer)) {
        throw std::runtime_error("Cannot write the print file " + m_path);
    }
    m_pages = 0;
}

void PdfPrintCanvas::BeginPage()
{
    if (m_pages > 0) {
        m_state->writer.newPage();
    }
    m_state->marks.clear();
    ++m_pages;
}

void PdfPrintCanvas::EndPage() { }

void PdfPrintCanvas::EndDocument()
{
    if (m_state->painter.isActive()) {
        m_state->painter.end();
    }
}

void PdfPrintCanvas::AbortDocument()
{
    EndDocument();
}

void PdfPrintCanvas::FillRect(int left, int top, int right, int bottom)
{
    const QRect r(left, top, right - left, bottom - top);
    if (m_state->whiteAlready(r)) {
        return;
    }
    m_state->painter.fillRect(r, Qt::white);
    std::erase_if(m_state->marks, [&](const QRect& m) { return r.contains(m); });
}

void PdfPrintCanvas::TextOut(
    int x, int y, TextAlignment alignment, const ReportFont& font, std::string_view text)
{
    const State::Face& f = m_state->face(font);
    double left = x;
    if (alignment != TextAlignment::Left) {
        const double width = m_state->advance(font, text);
        left = alignment == TextAlignment::Right ? x - width : x - width / 2;
    }
    const QString s = toQString(text);
    if (m_state->current != &f.font) {
        m_state->painter.setFont(f.font);
        m_state->painter.setPen(Qt::black);
        m_state->current = &f.font;
    }
    m_state->painter.drawText(QPointF(left, y + f.metrics.ascent()), s);
    // Ink can reach a little past the advance and the line height.
    const double width = m_state->advance(font, text);
    const double height = f.metrics.ascent() + f.metrics.descent();
    m_state->marks.push_back(
        QRectF(left - height / 2, y - height / 4, width + height, height * 1.5).toAlignedRect());
}

void PdfPrintCanvas::HorizontalLine(int left, int right, int y, int thickness)
{
    const QRect r(left, y, right - left, thickness);
    m_state->painter.fillRect(r, Qt::black);
    m_state->marks.push_back(r);
}

int PdfPrintCanvas::TextWidth(const ReportFont& font, std::string_view text)
{
    return static_cast<int>(std::lround(m_state->advance(font, text)));
}

int PdfPrintCanvas::FontHeight(const ReportFont& font)
{
    const QFontMetricsF& m = m_state->face(font).metrics;
    return static_cast<int>(std::lround(m.ascent() + m.descent()));
}

} // namespace vandrel
