/*
 * Tests a seven-segment number control by what it draws rather than by its internals. Most tests
 * set properties, paint the control onto a RecordingCanvas and compare the recorded calls: one
 * background fill, then seven polygons for each cell, with the cells running from right to left.
 * The helpers turn that flat list back into text, so the order of segments and cells is a contract
 * they all share. The remaining tests need real Qt widgets: one counts repaints, one reads
 * rendered pixels, one goes through the property system and one asks the accessibility interface.
 */
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QImage>
#include <QMetaProperty>
#include <QTest>
#include <QWidget>

#include "RecordingCanvas.h"
#include "controls/DigitNum.h"

using namespace vandrel;
using Points = std::vector<QPoint>;

namespace {

// Lets a test draw one cell for any code and counts the paints Qt asks for.
class ProbeDigitNum : public TDigitNum {
public:
    using TDigitNum::TDigitNum;

    // While this is empty, painting is the control's own. Once set, a paint draws a single cell
    // for that code and no background, so a recording then holds seven polygons and nothing else.
    std::optional<std::int16_t> probeCode;
    int paints = 0;

protected:
    // Both routes end here: the paints Qt delivers to a shown widget and the PaintTo call made by
    // record(). A test that counts paints must therefore reset the counter after recording.
    void Paint() override
    {
        ++paints;
        if (probeCode) {
            DibujaDigito(*probeCode, 24, 0);
        } else {
            TDigitNum::Paint();
        }
    }
};

std::vector<CanvasCall> record(TGraphicControl& control)
{
    RecordingCanvas canvas;
    control.PaintTo(canvas);
    // The canvas dies with this function, so its list is moved out instead of being copied.
    return std::move(canvas.calls);
}

std::vector<CanvasCall> polygons(const std::vector<CanvasCall>& calls)
{
    // Dropping the background fill makes the index arithmetic work: segment s of the k-th cell
    // drawn is then at k * 7 + s.
    std::vector<CanvasCall> result;
    for (const CanvasCall& c : calls) {
        if (c.kind == CanvasCall::Kind::Polygon) {
            result.push_back(c);
        }
    }
    return result;
}

// Bit i set when segment i of a cell (drawing order) is filled with lit.
unsigned litMask(const std::vector<CanvasCall>& polys, std::size_t first, TColor lit)
{
    unsigned mask = 0;
    // The caller must make sure that first + 6 is inside the list, since the index is not checked.
    // The result means something only while lit and unlit fills differ in colour. A units cell
    // showing 1 has segments 4 and 6 lit, which gives 16 + 64 = 80, or 0b1010000.
    for (std::size_t i = 0; i < 7; ++i) {
        if (polys[first + i].brushColor == lit) {
            mask |= 1u << i;
        }
    }
    return mask;
}

// Segment bits: top 0, middle 1, bottom 2, upper left 3, upper right 4,
// lower left 5, lower right 6.
char cellChar(unsigned mask)
{
    // The leftmost binary digit is bit 6, the lower right segment. The 9 lacks only bit 5, and
    // codes outside 0 to 10 draw that same shape, so a '9' read back here does not prove that the
    // code was 9.
    static const std::pair<unsigned, char> shapes[] = {
        { 0b1111101, '0' },
        { 0b1010000, '1' },
        { 0b0110111, '2' },
        { 0b1010111, '3' },
        { 0b1011010, '4' },
        { 0b1001111, '5' },
        { 0b1101111, '6' },
        { 0b1010001, '7' },
        { 0b1111111, '8' },
        { 0b1011111, '9' },
        { 0b0000000, ' ' },
        { 0b0000010, '-' },
    };
    for (const auto& [bits, c] : shapes) {
        if (bits == mask) {
            return c;
        }
    }
    // An unknown shape becomes a visible mark in the compared text, so the failure message shows
    // which cell went wrong.
    return '?';
}

// What the cells show, read left to right, from a recording.
std::string shown(const TDigitNum& control, const std::vector<CanvasCall>& calls)
{
    const auto polys = polygons(calls);
    const auto cells = polys.size() / 7;
    std::string text(cells, '?');
    // Cells are drawn from the right.
    for (std::size_t i = 0; i < cells; ++i) {
        // With 42 in four cells, the first seven polygons are the 2 and land at index 3, the next
        // seven are the 4 at index 2, and the two blank cells fill indexes 1 and 0. The position
        // comes from drawing order alone, so this also works when the cells overlap.
        text[cells - 1 - i] = cellChar(litMask(polys, i * 7, control.LED_ON()));
    }
    return text;
}

// The worked example's rightmost cell of a default control.
const std::vector<Points> unitsCell = {
    { { 74, 0 }, { 87, 0 }, { 83, 3 }, { 77, 3 } },
    { { 74, 16 }, { 77, 15 }, { 83, 15 }, { 86, 16 }, { 83, 17 }, { 77, 17 } },
    { { 77, 29 }, { 83, 29 }, { 87, 32 }, { 74, 32 } },
    { { 72, 1 }, { 75, 5 }, { 75, 13 }, { 72, 15 } },
    { { 89, 1 }, { 89, 15 }, { 85, 13 }, { 85, 5 } },
    { { 72, 17 }, { 75, 19 }, { 75, 27 }, { 72, 31 } },
    { { 89, 17 }, { 89, 31 }, { 85, 27 }, { 85, 19 } },
};

// Works on a copy, so the shared unitsCell table stays intact. With dx = -24 the corner (74, 0)
// becomes (50, 0), the same corner one cell further left.
Points shifted(const Points& points, int dx)
{
    Points result = points;
    for (QPoint& p : result) {
        p.rx() += dx;
    }
    return result;
}

} // namespace

class TestDigitNum : public QObject {
    Q_OBJECT

private slots:
    void newControlHasTheConstructorsState();
    void defaultControlDrawsTheWorkedExample();
    void litSegmentsPerCode_data();
    void litSegmentsPerCode();
    void valuesAndLeadingZeros_data();
    void valuesAndLeadingZeros();
    void oneCellIsAsWideAsTheControl();
    void rightStripHoldsNoCell();
    void widthBelowMaxLengthStacksCellsAtTheLeftEdge();
    void heightBelowNineGivesSlivers();
    void brushFillsBackgroundAndCarriesIntoSegments();
    void setBrushCopiesAndLeavesTheCallersBrush();
    void segmentColoursFollowTheirProperties();
    void settersRepaintAndBadMaxLengthIsIgnored();
    void propertiesInDesignOrderWriteThroughSetters();
    void rendersOverItsParentsBackground();
    void screenReadersReadTheValue();
};

void TestDigitNum::newControlHasTheConstructorsState()
{
    TDigitNum d;
    QCOMPARE(d.Width(), 96);
    QCOMPARE(d.Height(), 33);
    QCOMPARE(d.CerosIzq(), false);
    QCOMPARE(d.BorderStyle(), TFormBorderStyle::bsSingle);
    QCOMPARE(d.LED_ON(), clRed);
    QCOMPARE(d.LED_OFF(), clBtnFace);
    // Pins the number behind the name as well, so that a change to the constant itself would be
    // noticed.
    QCOMPARE(d.LED_OFF(), static_cast<TColor>(0x8000000Fu));
    QCOMPARE(d.LED_BRDon(), clBlack);
    QCOMPARE(d.LED_BRDoff(), clGray);
    QCOMPARE(d.Value(), 0);
    QCOMPARE(d.MaxLength(), 4);
    // Colour clBtnFace then style bsClear: the clear style resets the colour.
    QCOMPARE(d.Brush().Style(), TBrushStyle::bsClear);
    QCOMPARE(d.Brush().Color(), clWhite);
}

void TestDigitNum::defaultControlDrawsTheWorkedExample()
{
    TDigitNum d;
    const auto calls = record(d);
    // One fill plus four cells of seven segments makes 29 calls. Blank cells are drawn too, with
    // all their segments unlit.
    QCOMPARE(calls.size(), std::size_t(1 + 4 * 7));

    const CanvasCall& fill = calls.front();
    QCOMPARE(fill.kind, CanvasCall::Kind::FillRect);
    QCOMPARE(fill.rect, QRect(0, 0, 96, 33));
    QCOMPARE(fill.brushStyle, TBrushStyle::bsClear);

    const auto polys = polygons(calls);
    // Cells from the right: x0 = 72, 48, 24, 0, each the units cell shifted.
    for (int cell = 0; cell < 4; ++cell) {
        for (int s = 0; s < 7; ++s) {
            const CanvasCall& p
                = polys[static_cast<std::size_t>(cell) * 7 + static_cast<std::size_t>(s)];
            // Comparing all the corners of each polygon fixes both the shape and the order of the
            // segments, which litMask and cellChar depend on.
            QCOMPARE(p.points, shifted(unitsCell[static_cast<std::size_t>(s)], -24 * cell));
            // Colouring a clear brush makes it solid.
            QCOMPARE(p.brushStyle, TBrushStyle::bsSolid);
        }
    }
    QCOMPARE(shown(d, calls), std::string("   0"));
    // 0 leaves only the middle segment of the units cell unlit.
    for (int s = 0; s < 7; ++s) {
        const CanvasCall& p = polys[static_cast<std::size_t>(s)];
        const bool lit = s != 1;
        QCOMPARE(p.brushColor, lit ? clRed : clBtnFace);
        QCOMPARE(p.penColor, lit ? clBlack : clGray);
    }
    // From index 7 on come the three cells left of the units. Without leading zeros each of their
    // segments has the unlit fill and the unlit outline.
    for (std::size_t i = 7; i < polys.size(); ++i) {
        QCOMPARE(polys[i].brushColor, clBtnFace);
        QCOMPARE(polys[i].penColor, clGray);
    }
}

void TestDigitNum::litSegmentsPerCode_data()
{
    // The code travels as an int and is narrowed to 16 bits in the test; 32767 is the largest
    // value that survives this. The names in the second column must stand in drawing order,
    // because the test joins what it finds in that order and compares the whole string.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("lit");
    const QString allButLowerLeft = "top middle bottom upperLeft upperRight lowerRight";
    QTest::newRow("0") << 0 << "top bottom upperLeft upperRight lowerLeft lowerRight";
    QTest::newRow("1") << 1 << "upperRight lowerRight";
    QTest::newRow("2") << 2 << "top middle bottom upperRight lowerLeft";
    QTest::newRow("3") << 3 << "top middle bottom upperRight lowerRight";
    QTest::newRow("4") << 4 << "middle upperLeft upperRight lowerRight";
    QTest::newRow("5") << 5 << "top middle bottom upperLeft lowerRight";
    QTest::newRow("6") << 6 << "top middle bottom upperLeft lowerLeft lowerRight";
    QTest::newRow("7") << 7 << "top upperRight lowerRight";
    QTest::newRow("8") << 8 << "top middle bottom upperLeft upperRight lowerLeft lowerRight";
    QTest::newRow("9") << 9 << "top middle bottom upperLeft upperRight lowerRight";
    // 10 is the code for an empty cell. The rows after it show that a code outside 0 to 10,
    // negative or large, lights the same segments as 9.
    QTest::newRow("10 blank") << 10 << "";
    QTest::newRow("11") << 11 << allButLowerLeft;
    QTest::newRow("-1") << -1 << allButLowerLeft;
    QTest::newRow("-9") << -9 << allButLowerLeft;
    QTest::newRow("32767") << 32767 << allButLowerLeft;
}

void TestDigitNum::litSegmentsPerCode()
{
    QFETCH(int, code);
    QFETCH(QString, lit);
    // The position in this list is the segment's drawing index, so it must match the bit order
    // used by cellChar.
    static const QStringList names
        = { "top", "middle", "bottom", "upperLeft", "upperRight", "lowerLeft", "lowerRight" };

    ProbeDigitNum d;
    d.probeCode = static_cast<std::int16_t>(code);
    const auto polys = polygons(record(d));
    QCOMPARE(polys.size(), std::size_t(7));
    QStringList drawnLit;
    for (std::size_t s = 0; s < 7; ++s) {
        if (polys[s].brushColor == d.LED_ON()) {
            drawnLit << names[static_cast<int>(s)];
        }
    }
    QCOMPARE(drawnLit.join(' '), lit);
}

void TestDigitNum::valuesAndLeadingZeros_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("cerosIzq");
    QTest::addColumn<QString>("cells");

    QTest::newRow("0") << 0 << 4 << false << "   0";
    QTest::newRow("0 zeros") << 0 << 4 << true << "0000";
    QTest::newRow("42") << 42 << 4 << false << "  42";
    QTest::newRow("42 zeros") << 42 << 4 << true << "0042";
    QTest::newRow("9") << 9 << 4 << false << "   9";
    QTest::newRow("10") << 10 << 4 << false << "  10";
    QTest::newRow("10 zeros") << 10 << 4 << true << "0010";
    // When the number has more digits than there are cells, the high digits are lost and the low
    // ones stay: 12345 in four cells reads 2345. Leading zeros make no difference, as no cell is
    // left to fill.
    QTest::newRow("12345 cut") << 12345 << 4 << false << "2345";
    QTest::newRow("12345 cut zeros") << 12345 << 4 << true << "2345";
    QTest::newRow("7") << 7 << 4 << false << "   7";
    QTest::newRow("one cell") << 42 << 1 << false << "2";
    QTest::newRow("nine digits") << 999999999 << 9 << false << "999999999";
    // Ten-digit values and cells beyond the ninth: 64-bit powers of ten.
    QTest::newRow("ten digits") << 1000000000 << 10 << false << "1000000000";
    QTest::newRow("INT_MAX") << INT_MAX << 12 << false << "  2147483647";
    QTest::newRow("INT_MAX zeros") << INT_MAX << 12 << true << "002147483647";
    QTest::newRow("zeros past ten cells") << 5 << 15 << true << "000000000000005";
    QTest::newRow("blanks past ten cells") << 5 << 15 << false << "              5";
    // Negative values: a minus sign where a cell is free for it.
    QTest::newRow("-42") << -42 << 4 << false << " -42";
    // With leading zeros the minus takes the leftmost cell and the zeros fill the space between it
    // and the digits.
    QTest::newRow("-42 zeros") << -42 << 4 << true << "-042";
    QTest::newRow("-7") << -7 << 2 << false << "-7";
    QTest::newRow("-123 fits") << -123 << 4 << false << "-123";
    // Four digits and a sign would need five cells, so the digits win and the sign is dropped.
    QTest::newRow("-1234 no room for sign") << -1234 << 4 << false << "1234";
    QTest::newRow("-1234 zeros no room") << -1234 << 4 << true << "1234";
    QTest::newRow("-5 one cell") << -5 << 1 << false << "5";
    // The magnitude 2147483648 is one more than an int can hold, so negating the value as an int
    // would overflow. These rows need the wider arithmetic.
    QTest::newRow("INT_MIN") << INT_MIN << 12 << false << " -2147483648";
    QTest::newRow("INT_MIN zeros") << INT_MIN << 12 << true << "-02147483648";
    QTest::newRow("INT_MIN cut") << INT_MIN << 4 << true << "3648";
}

void TestDigitNum::valuesAndLeadingZeros()
{
    QFETCH(int, value);
    QFETCH(int, maxLength);
    QFETCH(bool, cerosIzq);
    QFETCH(QString, cells);

    TDigitNum d;
    // Keeps each cell 24 pixels wide whatever the number of cells, which is what the position
    // check below counts on.
    d.SetWidth(24 * maxLength);
    d.SetNumDigit(maxLength);
    d.SetCerosIzq(cerosIzq);
    d.SetCadena(value);
    const auto calls = record(d);
    QCOMPARE(QString::fromStdString(shown(d, calls)), cells);

    // Right to left: the k-th cell drawn starts at (MaxLength - 1 - k) * w.
    const auto polys = polygons(calls);
    for (int k = 0; k < maxLength; ++k) {
        // The first corner of a top segment lies 2 pixels inside its cell. With four cells, k = 0
        // gives 3 * 24 + 2 = 74 and k = 3 gives 2.
        QCOMPARE(polys[static_cast<std::size_t>(k * 7)].points.front().x(),
            (maxLength - 1 - k) * 24 + 2);
    }
}

void TestDigitNum::oneCellIsAsWideAsTheControl()
{
    TDigitNum d;
    d.SetNumDigit(1);
    d.SetCadena(8);
    const auto polys = polygons(record(d));
    // 8 lights everything, but the count would be seven for any value, since unlit segments are
    // drawn as well.
    QCOMPARE(polys.size(), std::size_t(7));
    // w = 96, u = 19.
    QCOMPARE(polys[0].points, (Points { { 2, 0 }, { 75, 0 }, { 56, 3 }, { 20, 3 } }));
    QCOMPARE(polys[4].points, (Points { { 77, 1 }, { 77, 15 }, { 58, 13 }, { 58, 5 } }));
}

void TestDigitNum::rightStripHoldsNoCell()
{
    TDigitNum narrow;
    TDigitNum wide;
    // 98 / 4 is still 24 in whole numbers, so the two spare pixels stay at the right. The
    // background fill covers them, while the digits sit exactly where they do at a width of 96.
    wide.SetWidth(98);
    const auto calls = record(wide);
    QCOMPARE(calls.front().rect, QRect(0, 0, 98, 33));
    const auto widePolys = polygons(calls);
    const auto narrowPolys = polygons(record(narrow));
    QCOMPARE(widePolys.size(), narrowPolys.size());
    for (std::size_t i = 0; i < widePolys.size(); ++i) {
        QCOMPARE(widePolys[i].points, narrowPolys[i].points);
    }
}

void TestDigitNum::widthBelowMaxLengthStacksCellsAtTheLeftEdge()
{
    TDigitNum d;
    // Three pixels shared by four cells give a cell width of 0 by integer division. Painting must
    // cope with that without dropping cells: 28 polygons are still expected.
    d.SetWidth(3);
    d.SetCadena(1234);
    const auto calls = record(d);
    const auto polys = polygons(calls);
    QCOMPARE(polys.size(), std::size_t(28));
    // w = 0 and u = 0: every cell's top is the same sliver at x0 = 0.
    for (std::size_t cell = 0; cell < 4; ++cell) {
        QCOMPARE(polys[cell * 7].points, (Points { { 2, 0 }, { -1, 0 }, { -1, 3 }, { 1, 3 } }));
    }
    // The highest position is drawn last, over the others.
    QCOMPARE(shown(d, calls), std::string("1234"));
}

void TestDigitNum::heightBelowNineGivesSlivers()
{
    TDigitNum d;
    d.SetHeight(8);
    d.SetCadena(8);
    const auto polys = polygons(record(d));
    // t = 0, m = 3, h = 0, a = b = 3; units cell at x0 = 72 with u = 4.
    QCOMPARE(polys[0].points, (Points { { 74, 0 }, { 87, 0 }, { 83, -1 }, { 77, -1 } }));
    QCOMPARE(polys[2].points, (Points { { 77, 1 }, { 83, 1 }, { 87, 0 }, { 74, 0 } }));
    QCOMPARE(polys[5].points, (Points { { 72, 4 }, { 75, 4 }, { 75, -1 }, { 72, -1 } }));

    // At the smallest heights only the count is checked: painting must finish and still draw all
    // the cells.
    for (int height : { 0, 1 }) {
        d.SetHeight(height);
        QCOMPARE(polygons(record(d)).size(), std::size_t(28));
    }
}

void TestDigitNum::brushFillsBackgroundAndCarriesIntoSegments()
{
    TDigitNum d;
    // Setting a colour on the initially clear brush also makes it solid, so this one call changes
    // both what is filled and how.
    d.Brush().SetColor(clBlue);
    auto calls = record(d);
    QCOMPARE(d.Brush().Style(), TBrushStyle::bsSolid);
    QCOMPARE(calls.front().brushColor, clBlue);
    QCOMPARE(calls.front().brushStyle, TBrushStyle::bsSolid);

    // Changing to a hatch keeps the blue, unlike the change to bsClear further down, which resets
    // the colour to white.
    d.Brush().SetStyle(TBrushStyle::bsDiagCross);
    calls = record(d);
    QCOMPARE(calls.front().brushColor, clBlue);
    QCOMPARE(calls.front().brushStyle, TBrushStyle::bsDiagCross);
    // Segments are hatched in the LED colours.
    for (const CanvasCall& p : polygons(calls)) {
        QCOMPARE(p.brushStyle, TBrushStyle::bsDiagCross);
        QVERIFY(p.brushColor == clRed || p.brushColor == clBtnFace);
    }

    d.SetBrushStyle(TBrushStyle::bsClear);
    calls = record(d);
    QCOMPARE(d.BrushColor(), clWhite);
    QCOMPARE(calls.front().brushStyle, TBrushStyle::bsClear);
    // The background is painted with the clear brush, but giving that brush a segment colour turns
    // it solid, so the digits stay filled.
    QCOMPARE(polygons(calls).front().brushStyle, TBrushStyle::bsSolid);

    QImage pattern(8, 8, QImage::Format_Mono);
    pattern.fill(0);
    // The pattern outlasts the colour changes made between segments, so the fill and all the
    // polygons are expected to carry it.
    d.Brush().SetBitmap(pattern);
    for (const CanvasCall& c : record(d)) {
        QVERIFY(c.brushHasPattern);
    }
}

void TestDigitNum::setBrushCopiesAndLeavesTheCallersBrush()
{
    TDigitNum d;
    TBrush mine;
    QImage pattern(8, 8, QImage::Format_Mono);
    pattern.fill(1);
    mine.SetColor(clYellow);
    mine.SetStyle(TBrushStyle::bsHorizontal);
    mine.SetBitmap(pattern);
    // The address is kept to show that SetBrush copies into the brush the control already owns.
    // References obtained from Brush() beforehand therefore stay good.
    TBrush* const own = &d.Brush();

    d.SetBrush(mine);
    QCOMPARE(&d.Brush(), own);
    QCOMPARE(d.Brush().Color(), clYellow);
    QCOMPARE(d.Brush().Style(), TBrushStyle::bsHorizontal);
    QCOMPARE(d.Brush().Bitmap(), pattern);

    // Clearing the caller's brush would also reset its colour. The control still has its stripes
    // and its yellow, so the two brushes share no state.
    mine.SetStyle(TBrushStyle::bsClear);
    QCOMPARE(d.Brush().Style(), TBrushStyle::bsHorizontal);
    QCOMPARE(d.Brush().Color(), clYellow);
}

void TestDigitNum::segmentColoursFollowTheirProperties()
{
    TDigitNum d;
    // The four colours differ from one another and from the defaults, so swapping fill and
    // outline, or lit and unlit, would show up.
    d.SetLedOn(clLime);
    d.SetLedOff(clNavy);
    d.SetLedBrdOn(clYellow);
    d.SetLedBrdOff(clTeal);
    d.SetCadena(1);
    const auto polys = polygons(record(d));
    // The units cell shows 1: upper right (4) and lower right (6) lit.
    for (std::size_t s = 0; s < 7; ++s) {
        const bool lit = s == 4 || s == 6;
        QCOMPARE(polys[s].brushColor, lit ? clLime : clNavy);
        QCOMPARE(polys[s].penColor, lit ? clYellow : clTeal);
    }
}

void TestDigitNum::settersRepaintAndBadMaxLengthIsIgnored()
{
    QWidget form;
    form.resize(200, 100);
    auto* d = new ProbeDigitNum(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Waits for the first paint, so that it is not counted as the effect of a setter.
    QTRY_VERIFY(d->paints > 0);

    // Pending paints are flushed before the counter is cleared, and the events are run again after
    // the change. What remains in the counter is what the change itself caused. Qt may merge
    // several requests into one paint, so callers test for more than zero, or for exactly zero.
    const auto paintsAfter = [&](auto&& change) {
        QCoreApplication::processEvents();
        d->paints = 0;
        change();
        QCoreApplication::processEvents();
        return d->paints;
    };
    const auto before = record(*d);
    // Storing the current value again still repaints; so does BorderStyle,
    // which leaves the picture as it was.
    QVERIFY2(paintsAfter([&] { d->SetCadena(d->Value()); }) > 0, "SetCadena");
    QVERIFY2(paintsAfter([&] { d->SetNumDigit(4); }) > 0, "SetNumDigit");
    QVERIFY2(paintsAfter([&] { d->SetCerosIzq(false); }) > 0, "SetCerosIzq");
    QVERIFY2(paintsAfter([&] { d->SetLedOn(clRed); }) > 0, "SetLedOn");
    QVERIFY2(paintsAfter([&] { d->SetLedOff(clBtnFace); }) > 0, "SetLedOff");
    QVERIFY2(paintsAfter([&] { d->SetLedBrdOn(clBlack); }) > 0, "SetLedBrdOn");
    QVERIFY2(paintsAfter([&] { d->SetLedBrdOff(clGray); }) > 0, "SetLedBrdOff");
    QVERIFY2(
        paintsAfter([&] { d->SetBorderStyle(TFormBorderStyle::bsDialog); }) > 0, "SetBorderStyle");
    QVERIFY2(paintsAfter([&] { d->Brush().SetColor(clWhite); }) > 0, "brush colour");
    QVERIFY2(paintsAfter([&] { d->Brush().SetStyle(TBrushStyle::bsClear); }) > 0, "brush style");
    QVERIFY2(paintsAfter([&] { d->SetBrush(TBrush()); }) > 0, "SetBrush");
    // The default brush just assigned need not be clear, so the style is put back before the
    // picture is compared with the one taken at the start.
    d->SetBrushStyle(TBrushStyle::bsClear);
    const auto after = record(*d);
    QCOMPARE(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].points, before[i].points);
        QCOMPARE(after[i].brushColor, before[i].brushColor);
        QCOMPARE(after[i].brushStyle, before[i].brushStyle);
    }

    // A rejected length must leave the stored value alone and ask for no repaint either.
    for (int bad : { 0, -1, INT_MIN }) {
        QCOMPARE(paintsAfter([&] { d->SetNumDigit(bad); }), 0);
        QCOMPARE(d->MaxLength(), 4);
    }
}

void TestDigitNum::propertiesInDesignOrderWriteThroughSetters()
{
    TDigitNum d;
    const QMetaObject& mo = TDigitNum::staticMetaObject;
    QStringList own;
    // Starting at propertyOffset() leaves out the inherited properties. The rest come in the order
    // in which the class declares them, and that order is part of what is compared.
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        own << QString::fromLatin1(mo.property(i).name());
    }
    QCOMPARE(own,
        QStringList({ "BorderStyle", "BrushColor", "BrushStyle", "LED_ON", "LED_OFF", "LED_BRDon",
            "LED_BRDoff", "CerosIzq", "Value", "MaxLength" }));

    const QMetaProperty border = mo.property(mo.indexOfProperty("BorderStyle"));
    QVERIFY(border.isEnumType());
    QCOMPARE(QString(border.enumerator().key(5)), QString("bsSizeToolWin"));
    QCOMPARE(border.enumerator().value(5), 5);
    QVERIFY(mo.property(mo.indexOfProperty("BrushStyle")).isEnumType());

    QVERIFY(d.setProperty("BorderStyle", QVariant::fromValue(TFormBorderStyle::bsToolWindow)));
    QCOMPARE(d.BorderStyle(), TFormBorderStyle::bsToolWindow);
    QVERIFY(d.setProperty("Value", 77));
    QCOMPARE(d.Value(), 77);
    // setProperty returns true because the property exists and the value converts. It does not
    // tell whether the setter accepted it, so the stored length is read back.
    QVERIFY(d.setProperty("MaxLength", 0));
    QCOMPARE(d.MaxLength(), 4);
    // The brush starts clear. That it is solid afterwards shows the write went through the brush's
    // colour setter and did not merely store a number.
    QVERIFY(d.setProperty("BrushColor", clGreen));
    QCOMPARE(d.Brush().Style(), TBrushStyle::bsSolid);
    QCOMPARE(d.property("LED_OFF").toInt(), clBtnFace);
    QCOMPARE(d.property("Tag").toInt(), 0);
}

void TestDigitNum::rendersOverItsParentsBackground()
{
    const QColor background(0, 160, 80);
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, background);
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    // The parent is 7 pixels taller than the control's 33, which leaves rows where only the parent
    // paints.
    parent.resize(96, 40);
    auto* d = new TDigitNum(&parent);

    QImage image(parent.size(), QImage::Format_RGB32);
    // Magenta is used by neither widget, so a pixel that nobody painted could not pass for
    // background.
    image.fill(Qt::magenta);
    parent.render(&image);
    // With this variable set, the picture is also saved at eight times its size to the path the
    // variable holds, for looking at by eye.
    if (qEnvironmentVariableIsSet("DIGITNUM_RENDER_PNG")) {
        image.scaled(image.size() * 8).save(qEnvironmentVariable("DIGITNUM_RENDER_PNG"));
    }

    const QColor red(255, 0, 0);
    const QColor face = d->palette().color(QPalette::Button);
    const QColor gray(128, 128, 128);
    // If the two colours were equal, the pixel checks below could not tell an unlit segment from
    // the background.
    QVERIFY(face != background);
    // Inside the lit top and lower left segments of the units cell.
    QCOMPARE(image.pixelColor(80, 1), red);
    QCOMPARE(image.pixelColor(73, 24), red);
    // Its outlines are black; the unlit middle is button face.
    QCOMPARE(image.pixelColor(80, 0), QColor(Qt::black));
    QCOMPARE(image.pixelColor(80, 16), face);
    // A blank cell: button face inside, gray outline.
    QCOMPARE(image.pixelColor(8, 1), face);
    QCOMPARE(image.pixelColor(8, 0), gray);
    // The gap right of a digit, the corners between segments, and the rows
    // below the control show the parent.
    QCOMPARE(image.pixelColor(92, 10), background);
    QCOMPARE(image.pixelColor(44, 20), background);
    QCOMPARE(image.pixelColor(72, 0), background);
    QCOMPARE(image.pixelColor(80, 36), background);
}

void TestDigitNum::screenReadersReadTheValue()
{
    // What a screen reader hears: the number as the name and the text (the
    // segments say nothing), and as a value, following every change.
    QWidget form;
    auto* d = new TDigitNum(&form);
    // The interface is fetched once and queried again after each change, so it must read the
    // control's current value instead of remembering an old one.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(d);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::StaticText);
    const struct {
        int value;
        const char* text;
    } cases[] = {
        { 0, "0" },
        { -4207, "-4207" },
        { INT_MAX, "2147483647" },
    };
    for (const auto& c : cases) {
        d->SetCadena(c.value);
        QCOMPARE(a->text(QAccessible::Name), QString::fromLatin1(c.text));
        QCOMPARE(a->text(QAccessible::Value), QString::fromLatin1(c.text));
        QVERIFY(a->valueInterface());
        QCOMPARE(a->valueInterface()->currentValue().toInt(), c.value);
        QVERIFY(a->textInterface());
        QCOMPARE(a->textInterface()->text(0, a->textInterface()->characterCount()),
            QString::fromLatin1(c.text));
    }
    // Named on its form, it keeps that name; the number stays its value.
    d->setAccessibleName(QStringLiteral("Asientos"));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Asientos"));
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("2147483647"));
}

QTEST_MAIN(TestDigitNum)
#include "tst_digitnum.moc"
