/*
 * Draws an integer as a row of seven-segment digits from a constant table of segment outlines. The
 * setters store a value and invalidate; Paint then fills the background and DibujaLD splits the
 * number into cells, from the right. Each cell becomes a digit code, LitSegments turns the code
 * into a bit mask, and DibujaSegmentos scales the table to the cell and draws all seven polygons.
 * The minus sign skips the code step and passes its mask directly.
 */
#include "controls/DigitNum.h"

#include <array>
#include <initializer_list>

#include <QPoint>
#include <QSize>

#include "controls/ComponentPalette.h"
#include "controls/DigitNumAccessible.h"
#include "platform/widgets/TCanvas.h"

using vandrel::TBrush;
using vandrel::TBrushStyle;
using vandrel::TColor;
using vandrel::TFormBorderStyle;

namespace {

// The size a new display takes on a form, and the one it asks for.
constexpr QSize kDesignSize(96, 33);

// The rows a segment's corner can sit on, each plus a small offset.
enum class Row : std::uint8_t {
    Top, // 0
    T, // t
    T7, // 7t
    T8, // 8t
    M, // m
    A, // a
    B, // b
};

// x = x0 + xu·u + dx, y = row + dy.
struct Corner {
    // With u = 4 in a cell starting at 72, xu 3 and dx -1 give x = 72 + 12 - 1 = 83.
    std::int8_t xu;
    std::int8_t dx;
    Row row;
    std::int8_t dy;
};

// Six segments name the codes that leave them dark, the lower left one the
// codes that light it.
enum class Rule : std::uint8_t {
    UnlitFor,
    LitFor,
};

// Only the first cornerCount corners count; the rest of the array is zero filler. The codes need
// eleven bits, hence the 16-bit mask.
struct Segment {
    Rule rule;
    std::uint16_t codes; // bit c set for code c, 0..10
    std::uint8_t cornerCount;
    std::array<Corner, 6> corners;
};

// Codes({ 1, 4, 10 }) gives 2 + 16 + 1024 = 1042. Values must stay within 0 to 15 to fit the mask.
constexpr std::uint16_t Codes(std::initializer_list<int> codes)
{
    std::uint16_t mask = 0;
    for (int c : codes) {
        mask = static_cast<std::uint16_t>(mask | (1u << c));
    }
    return mask;
}

constexpr int blankCode = 10;

// In drawing order: top, middle, bottom, upper left, upper right, lower
// left, lower right. Where outlines touch, the later segment covers.
constexpr std::array<Segment, 7> segments { {
    { Rule::UnlitFor, Codes({ 1, 4, 10 }), 4,
        { { { 0, 2, Row::Top, 0 }, { 4, -1, Row::Top, 0 }, { 3, -1, Row::T, -1 },
            { 1, 1, Row::T, -1 } } } },
    { Rule::UnlitFor, Codes({ 0, 1, 7, 10 }), 6,
        { { { 0, 2, Row::M, 0 }, { 1, 1, Row::A, 1 }, { 3, -1, Row::A, 1 }, { 4, -2, Row::M, 0 },
            { 3, -1, Row::B, -1 }, { 1, 1, Row::B, -1 } } } },
    { Rule::UnlitFor, Codes({ 1, 4, 7, 10 }), 4,
        { { { 1, 1, Row::T7, 1 }, { 3, -1, Row::T7, 1 }, { 4, -1, Row::T8, 0 },
            { 0, 2, Row::T8, 0 } } } },
    { Rule::UnlitFor, Codes({ 1, 2, 3, 7, 10 }), 4,
        { { { 0, 0, Row::Top, 1 }, { 1, -1, Row::T, 1 }, { 1, -1, Row::A, -1 },
            { 0, 0, Row::M, -1 } } } },
    { Rule::UnlitFor, Codes({ 5, 6, 10 }), 4,
        { { { 4, 1, Row::Top, 1 }, { 4, 1, Row::M, -1 }, { 3, 1, Row::A, -1 },
            { 3, 1, Row::T, 1 } } } },
    { Rule::LitFor, Codes({ 0, 2, 6, 8 }), 4,
        { { { 0, 0, Row::M, 1 }, { 1, -1, Row::B, 1 }, { 1, -1, Row::T7, -1 },
            { 0, 0, Row::T8, -1 } } } },
    { Rule::UnlitFor, Codes({ 2, 10 }), 4,
        { { { 4, 1, Row::M, 1 }, { 4, 1, Row::T8, -1 }, { 3, 1, Row::T7, -1 },
            { 3, 1, Row::B, 1 } } } },
} };

// Bit 1 is the middle bar's index in segments, so reordering that table means changing this too.
constexpr std::uint8_t middleOnly = 1u << 1;

// Bit i of the result stands for segments[i]. Code 1 is listed by the top, middle, bottom and
// upper left segments, which stay dark, and the lower left does not list it either; bits 4 and 6
// remain, the two right-hand bars.
std::uint8_t LitSegments(int code)
{
    std::uint8_t lit = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // The range test comes before the shift, since shifting by a negative or too large code is
        // undefined. A code outside the range counts as listed nowhere.
        const bool listed = code >= 0 && code <= blankCode && ((segments[i].codes >> code) & 1u);
        if (listed == (segments[i].rule == Rule::LitFor)) {
            lit = static_cast<std::uint8_t>(lit | (1u << i));
        }
    }
    return lit;
}

// Powers of ten in 64 bits: the magnitude of any 32-bit value, INT_MIN
// included, stays below 10^10, so every digit from the eleventh on is 0.
constexpr std::array<std::int64_t, 11> powersOfTen { 1, 10, 100, 1'000, 10'000, 100'000, 1'000'000,
    10'000'000, 100'000'000, 1'000'000'000, 10'000'000'000 };

// k counts from the right, starting at 0: for 1234 and k = 2, 1234 / 100 = 12, and 12 % 10 = 2.
std::int16_t DigitAt(std::int64_t magnitude, int k)
{
    if (k >= static_cast<int>(powersOfTen.size())) {
        return 0;
    }
    return static_cast<std::int16_t>(magnitude / powersOfTen[static_cast<std::size_t>(k)] % 10);
}

// Starts at 1, so that zero still has one digit. For 1234 the loop passes 10, 100 and 1000 and
// stops at 10000 with n = 4.
int DigitCount(std::int64_t magnitude)
{
    int n = 1;
    while (n < static_cast<int>(powersOfTen.size())
        && powersOfTen[static_cast<std::size_t>(n)] <= magnitude) {
        ++n;
    }
    return n;
}

} // namespace

TDigitNum::TDigitNum(QWidget* owner)
    : TGraphicControl(owner)
{
    Digitnum::InstallAccessible();
    SetWidth(kDesignSize.width());
    SetHeight(kDesignSize.height());
    m_cerosIzq = false;
    SetBorderStyle(TFormBorderStyle::bsSingle);
    m_ledOn = vandrel::clRed;
    m_ledOff = vandrel::clBtnFace;
    m_ledBrdOn = vandrel::clBlack;
    m_ledBrdOff = vandrel::clGray;
    m_value = 0;
    m_maxLength = 4;
    m_brush = std::make_unique<TBrush>();
    // Colour goes before style, the order in which bsClear wins. OnChange is set last, so these
    // two calls do not reach CambioAtributo.
    m_brush->SetColor(vandrel::clBtnFace);
    m_brush->SetStyle(TBrushStyle::bsClear);
    m_brush->OnChange = [this](TBrush& sender) { CambioAtributo(&sender); };
    Invalidate();
}

TDigitNum::~TDigitNum()
{
    m_brush.reset();
}

void TDigitNum::SetCadena(int value)
{
    // Stored before ValueChanged is called, so that anything reading Value() from there gets the
    // new number.
    m_value = value;
    Invalidate();
    Digitnum::ValueChanged(*this);
}

void TDigitNum::SetNumDigit(int maxLength)
{
    // Keeps the cell count at 1 or more, which the division by it in DibujaLD relies on.
    if (maxLength > 0) {
        m_maxLength = maxLength;
        Invalidate();
    }
}

void TDigitNum::SetCerosIzq(bool cerosIzq)
{
    m_cerosIzq = cerosIzq;
    Invalidate();
}

void TDigitNum::SetLedOn(TColor color)
{
    m_ledOn = color;
    Invalidate();
}

void TDigitNum::SetLedOff(TColor color)
{
    m_ledOff = color;
    Invalidate();
}

void TDigitNum::SetLedBrdOn(TColor color)
{
    m_ledBrdOn = color;
    Invalidate();
}

void TDigitNum::SetLedBrdOff(TColor color)
{
    m_ledBrdOff = color;
    Invalidate();
}

void TDigitNum::SetBorderStyle(TFormBorderStyle borderStyle)
{
    m_borderStyle = borderStyle;
    Invalidate();
}

void TDigitNum::SetBrush(const TBrush& brush)
{
    m_brush->Assign(brush);
    Invalidate();
}

void TDigitNum::CambioAtributo(TBrush*)
{
    Invalidate();
}

QSize TDigitNum::sizeHint() const
{
    return kDesignSize;
}

void TDigitNum::Paint()
{
    vandrel::TCanvas& canvas = *Canvas();
    const QRect client(0, 0, Width(), Height());
    // The canvas gets a copy: DibujaSegmentos recolours the canvas brush for each segment, and the
    // control's own brush must keep its colour.
    canvas.Brush().Assign(*m_brush);
    canvas.FillRect(client);
    DibujaLD();
}

void TDigitNum::DibujaLD()
{
    // 16-bit cell quantities; a width beyond 32767 wraps as such a value does.
    const auto w = static_cast<std::int16_t>(Width() / m_maxLength);
    // Cell 0 is the rightmost. At width 96 with four cells, w is 24 and the cells start at 72, 48,
    // 24 and 0; pixels left over by the division stay at the right edge.
    const auto x0At = [&](int k) {
        return static_cast<std::int16_t>(static_cast<std::int64_t>(m_maxLength - 1 - k) * w);
    };

    // Truncated remainders of a negative value would give codes -9..0,
    // which light nearly every segment; its magnitude and a sign read right.
    const bool negative = m_value < 0;
    // Widened before negating, because -INT_MIN does not fit in an int.
    const std::int64_t magnitude
        = negative ? -static_cast<std::int64_t>(m_value) : static_cast<std::int64_t>(m_value);
    const int n = DigitCount(magnitude);
    // In four cells, -42 has n = 2: the sign goes to cell 2, or to cell 3 with CerosIzq, which
    // shows a minus, 0, 4, 2. The -1 matches no cell.
    const int signAt = !negative ? -1 : (m_cerosIzq ? m_maxLength - 1 : n);

    DibujaDigito(DigitAt(magnitude, 0), w, x0At(0));
    for (int k = 1; k < m_maxLength; ++k) {
        // The k >= n test protects the digits: with CerosIzq, -1234 in four cells puts signAt at
        // 3, where the digit 1 belongs, and the digit is drawn.
        if (k >= n && k == signAt) {
            DibujaSegmentos(middleOnly, w, x0At(k));
        } else if (m_cerosIzq || k < n) {
            DibujaDigito(DigitAt(magnitude, k), w, x0At(k));
        } else {
            DibujaDigito(blankCode, w, x0At(k));
        }
    }
}

void TDigitNum::DibujaDigito(std::int16_t code, std::int16_t w, std::int16_t x0)
{
    DibujaSegmentos(LitSegments(code), w, x0);
}

void TDigitNum::DibujaSegmentos(std::uint8_t lit, std::int16_t w, std::int16_t x0)
{
    // At w = 24 and height 33 this gives u = 4, t = 4, m = 16, h = 2, a = 14 and b = 18. Row T8 is
    // then 32, the last pixel row, and the rightmost corner is at 4 * 4 + 1 = 17, which leaves a
    // gap before the next cell.
    const auto u = static_cast<std::int16_t>(w / 5);
    const auto t = static_cast<std::int16_t>((Height() - 1) / 8);
    const auto m = static_cast<std::int16_t>((Height() - 1) / 2);
    const auto h = static_cast<std::int16_t>(t / 2);
    const auto a = static_cast<std::int16_t>(m - h);
    const auto b = static_cast<std::int16_t>(m + h);

    const auto rowY = [&](Row row) -> int {
        switch (row) {
        case Row::Top:
            return 0;
        case Row::T:
            return t;
        case Row::T7:
            return 7 * t;
        case Row::T8:
            return 8 * t;
        case Row::M:
            return m;
        case Row::A:
            return a;
        case Row::B:
            return b;
        }
        return 0;
    };

    vandrel::TCanvas& canvas = *Canvas();
    std::array<QPoint, 6> points;
    // Ascending order matters: where outlines touch, the later segment covers the earlier one.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        for (std::size_t c = 0; c < s.cornerCount; ++c) {
            const Corner& corner = s.corners[c];
            points[c] = QPoint(x0 + corner.xu * u + corner.dx, rowY(corner.row) + corner.dy);
        }
        const bool on = (lit >> i) & 1u;
        canvas.Brush().SetColor(on ? m_ledOn : m_ledOff);
        canvas.Pen().SetColor(on ? m_ledBrdOn : m_ledBrdOff);
        // points is reused for each segment, so the span stops at cornerCount and leaves out
        // corners remaining from the six-cornered middle bar.
        canvas.Polygon(std::span<const QPoint>(points.data(), s.cornerCount));
    }
}

namespace Digitnum {

void Register()
{
    // The class name comes from the static meta-object, so registering creates no control; the
    // lambda makes one only when called.
    vandrel::RegisterComponent(QStringLiteral("Vandrel"), TDigitNum::staticMetaObject,
        QStringLiteral("controls/DigitNum.h"),
        [](QWidget* parent) { return new TDigitNum(parent); });
}

} // namespace Digitnum
