#include "platform/report/PdfPrintCanvas.h"

#include <cmath>
#include <stdexcept>
#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>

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

    /// One character of a face: its glyph and how far it advances. The
    /// report's texts are short runs of Latin letters and digits, laid out
    /// one glyph after another as the printer's own text output does (no
    /// kerning): measuring and drawing them from this table costs no text
    /// shaping, which was most of a print run's time.
    struct Glyph {
        quint32 index = 0;
        double advance = -1; ///< not looked up yet while negative
    };

    struct Face {
        ReportFont key;
        QFont font;
        QFontMetricsF metrics;
        QRawFont raw;
        std::array<Glyph, 128> ascii {};
        std::unordered_map<char32_t, Glyph> glyphs;

        /// The glyph of `c`, or nullptr when the face has none for it (the
        /// text then goes through Qt's shaping, which finds a fallback font).
        const Glyph* glyph(char32_t c)
        {
            Glyph* g = nullptr;
            if (c < ascii.size()) {
                g = &ascii[c];
            } else {
                g = &glyphs[c];
            }
            if (g->advance < 0) {
                const QList<quint32> indexes = raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
                g->index = indexes.size() == 1 ? indexes.front() : 0;
                g->advance = g->index != 0 ? raw.advancesForGlyphIndexes(indexes).front().x() : 0;
            }
            return g->index != 0 ? g : nullptr;
        }

        /// The glyphs of `text` and their offsets from its start; false when
        /// some character has no glyph in this face.
        bool layout(
            const QString& text, QList<quint32>& indexes, QList<QPointF>* positions, double& width)
        {
            indexes.clear();
            width = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                char32_t c = text[i].unicode();
                if (text[i].isHighSurrogate() && i + 1 < text.size()
                    && text[i + 1].isLowSurrogate()) {
                    c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                    ++i;
                }
                const Glyph* g = glyph(c);
                if (!g) {
                    return false;
                }
                indexes.push_back(g->index);
                if (positions) {
                    positions->push_back(QPointF(width, 0));
                }
                width += g->advance;
            }
            return true;
        }
    };

    // The report uses a couple of fonts; a short list beats a map.
    Face& face(const ReportFont& f)
    {
        for (Face& existing : faces) {
            if (existing.key == f) {
                return existing;
            }
        }
        QFont font(QString::fromStdString(f.Family));
        font.setStyleHint(QFont::SansSerif);
        font.setPointSize(f.Size);
        font.setBold(f.Bold);
        font.setKerning(false);
        font = QFont(font, &writer);
        faces.push_back(
            { f, font, QFontMetricsF(font, &writer), QRawFont::fromFont(font), {}, {} });
        return faces.back();
    }

    // A text is measured to lay it out and again to place it: once is enough.
    double advance(const ReportFont& f, std::string_view text)
    {
        Face& fc = face(f);
        if (&fc != lastFace || text != lastText) {
            lastFace = &fc;
            lastText.assign(text);
            const QString s = toQString(text);
            if (!fc.layout(s, scratch, nullptr, lastAdvance)) {
                lastAdvance = fc.metrics.horizontalAdvance(s);
            }
        }
        return lastAdvance;
    }

    /// A white fill where the page is still white changes nothing on paper:
    /// it is left out of the file. A new page is white; what is drawn on it
    /// is kept as marks, and a fill that touches a mark is drawn.
    bool whiteAlready(const QRect& r) const
    {
        // The report draws down the page: a fill below every mark is the
        // common case, known without looking at each.
        if (r.top() > inkBottom) {
            return true;
        }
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
    int inkBottom = -1; ///< no mark reaches below this line

    void mark(const QRect& r)
    {
        marks.push_back(r);
        inkBottom = std::max(inkBottom, r.bottom());
    }
    const Face* lastFace = nullptr;
    std::string lastText;
    double lastAdvance = 0;
    QList<quint32> scratch;
    QList<QPointF> positions;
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
    m_state->inkBottom = -1;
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
    State::Face& f = m_state->face(font);
    const double width = m_state->advance(font, text);
    double left = x;
    if (alignment != TextAlignment::Left) {
        left = alignment == TextAlignment::Right ? x - width : x - width / 2;
    }
    const QString s = toQString(text);
    if (m_state->current != &f.font) {
        m_state->painter.setFont(f.font);
        m_state->painter.setPen(Qt::black);
        m_state->current = &f.font;
    }
    const QPointF baseline(left, y + f.metrics.ascent());
    double laidOut = 0;
    m_state->positions.clear();
    if (f.layout(s, m_state->scratch, &m_state->positions, laidOut)) {
        if (!m_state->scratch.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(f.raw);
            run.setGlyphIndexes(m_state->scratch);
            run.setPositions(m_state->positions);
            m_state->painter.drawGlyphRun(baseline, run);
        }
    } else {
        m_state->painter.drawText(baseline, s);
    }
    // Ink can reach a little past the advance and the line height.
    const double height = f.metrics.ascent() + f.metrics.descent();
    m_state->mark(
        QRectF(left - height / 2, y - height / 4, width + height, height * 1.5).toAlignedRect());
}

void PdfPrintCanvas::HorizontalLine(int left, int right, int y, int thickness)
{
    const QRect r(left, y, right - left, thickness);
    m_state->painter.fillRect(r, Qt::black);
    m_state->mark(r);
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

bool IsWholePdfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff size = in.tellg();
    // A writer may put a line end or two after the marker.
    std::string tail(static_cast<std::size_t>(std::min<std::streamoff>(size, 64)), '\0');
    in.seekg(size - static_cast<std::streamoff>(tail.size()));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    return in && tail.find("%%EOF") != std::string::npos;
}

} // namespace vandrel
