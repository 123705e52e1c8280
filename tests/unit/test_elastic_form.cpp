// The proportional layout's rules as plain geometry: the opening on screens
// of several sizes, the base fonts, the clamp that keeps the window on its
// screen, the relayouts for a changed window size and the grid's columns.

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ui/MainFormLayout.h"
#include "ui/TElasticForm.h"

using namespace vandrel;

namespace vandrel {
// GoogleTest finds this through argument-dependent lookup when an assertion on an ElasticRect
// fails, so it has to stay in that type's namespace; in the unnamed namespace below it would be
// passed over. A rectangle prints as its corner and size, for instance 248,232 696x462.
void PrintTo(const ElasticRect& r, std::ostream* os)
{
    *os << r.left << "," << r.top << " " << r.width << "x" << r.height;
}
} // namespace vandrel

namespace {

// The grid as it is built: the row indicator, Fecha, Concepto, Debe and
// Haber at their default widths, Saldo; its rows; its title font's points.
const ElasticGridDesign kGrid { { 12, 61, 276, 109, 109, 98 }, 17, 8 };

// The point sizes one layout yields, in the order the case tables list them: { 6, 7, 5 } means 6
// for the window, 7 for the own fonts and 5 for the grid's title. The defaulted comparison lets
// one assertion check all three.
struct Fonts {
    int window;
    int own; ///< the grid, the check box and the label: all stored at 10 points
    int title;
    friend bool operator==(const Fonts&, const Fonts&) = default;
};

// Open fixes the base values, but no reference size is set here. A test that goes on to Place or
// GridSizes sets the references itself, telling the form which window and grid sizes the base
// values belong to.
TElasticForm opened(
    int screenWidth, int screenHeight, const TElasticFormSettings& settings = kElasticForm1Settings)
{
    TElasticForm form(kMainFormLayout, settings);
    form.Open(screenWidth, screenHeight, kMainFormSettings.fontPixels, kGrid);
    return form;
}

// The placement lists its rectangles by the form's control indexes, so p has to come from the same
// layout as form. An index below zero would turn into a huge number in the cast, and at() would
// throw instead of reading outside the list.
ElasticRect rectOf(const TElasticForm& form, const ElasticPlacement& p, const char* name)
{
    return p.rects.at(static_cast<std::size_t>(form.IndexOf(name)));
}

Fonts fontsOf(const TElasticForm& form, const ElasticPlacement& p)
{
    const auto own = [&](const char* name) {
        return p.fontPoints.at(static_cast<std::size_t>(form.IndexOf(name)));
    };
    // The three own fonts share a stored size, so they always agree.
    EXPECT_EQ(own("DBGrid1"), own("CheckBox1"));
    EXPECT_EQ(own("DBGrid1"), own("Label2"));
    return { p.windowFontPoints, own("DBGrid1"), p.gridTitleFontPoints };
}

} // namespace

// The two roundings part at exact halves only. 3.5 goes to 4 as the even neighbour but down to 3,
// and the case -2.5 shows that down means towards minus infinity, giving -3, not towards zero.
TEST(ElasticRounding, HalvesGoToEvenOrDown)
{
    struct Case {
        double x;
        int even;
        int down;
    };
    const Case cases[] = {
        { 2.5, 2, 2 },
        { 3.5, 4, 3 },
        { -2.5, -2, -3 },
        { 2.4999, 2, 2 },
        { 2.5001, 3, 3 },
        { 7.0, 7, 7 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.x), c.even) << c.x;
        EXPECT_EQ(RoundHalfDown(c.x), c.down) << c.x;
    }
    // The window's character heights and their point sizes at 96 dots per inch.
    EXPECT_EQ(PointsFromPixels(11), 8);
    // At 96 dots per inch a point is 96/72 pixels: 13 pixels are 9.75 points and round to 10,
    // while 10 points are 13.33 pixels and round to 13. Going back, 7 points are 9.33 pixels,
    // hence 9.
    EXPECT_EQ(PointsFromPixels(13), 10);
    EXPECT_EQ(PixelsFromPoints(8), 11);
    EXPECT_EQ(PixelsFromPoints(10), 13);
    EXPECT_EQ(PixelsFromPoints(7), 9);
}

TEST(ElasticOpening, ScalesFromTheDesignScreen)
{
    struct Case {
        int screenWidth;
        int screenHeight;
        ElasticRect window;
        Fonts fonts;
        ElasticRect checkBox;
        ElasticRect button;
        int panelHeight;
        int statusHeight;
        std::vector<int> columns;
        int rowHeight;
    };
    const Case cases[] = {
        { 1024, 768, { 248, 232, 696, 462 }, { 8, 10, 8 }, { 8, 20, 137, 17 }, { 360, 16, 89, 25 },
            57, 19, { 12, 61, 276, 109, 109, 98 }, 17 },
        { 800, 600, { 194, 181, 544, 361 }, { 6, 7, 6 }, { 6, 16, 107, 13 }, { 281, 12, 70, 20 },
            45, 15, { 9, 48, 216, 85, 85, 77 }, 13 },
        { 640, 480, { 155, 145, 435, 289 }, { 5, 6, 5 }, { 5, 12, 86, 11 }, { 225, 10, 56, 16 }, 36,
            12, { 8, 38, 172, 68, 68, 61 }, 11 },
        { 1280, 1024, { 310, 309, 870, 616 }, { 10, 12, 10 }, { 10, 27, 171, 23 },
            { 450, 21, 111, 33 }, 76, 25, { 15, 76, 345, 136, 136, 122 }, 23 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        TElasticForm form(kMainFormLayout);
        EXPECT_EQ(form.Open(c.screenWidth, c.screenHeight, kMainFormSettings.fontPixels, kGrid),
            c.window);
        const auto base = [&](const char* name) {
            return form.BaseRect(static_cast<std::size_t>(form.IndexOf(name)));
        };
        const auto baseFont = [&](const char* name) {
            return form.BaseFontPoints(static_cast<std::size_t>(form.IndexOf(name)));
        };
        EXPECT_EQ(form.BaseWindowFontPoints(), c.fonts.window);
        EXPECT_EQ(baseFont("DBGrid1"), c.fonts.own);
        EXPECT_EQ(baseFont("CheckBox1"), c.fonts.own);
        EXPECT_EQ(baseFont("Label2"), c.fonts.own);
        EXPECT_EQ(baseFont("BitBtn1"), 0); // follows the window's font
        EXPECT_EQ(form.BaseGrid().titleFontPoints, c.fonts.title);
        EXPECT_EQ(base("CheckBox1"), c.checkBox);
        EXPECT_EQ(base("BitBtn1"), c.button);
        EXPECT_EQ(base("Panel1").height, c.panelHeight);
        EXPECT_EQ(base("StatusBar1").height, c.statusHeight);
        // Column widths follow the horizontal factor and the row height the vertical one. On the
        // 640-wide screen the factor is 0.625, so the indicator's 7.5 goes up to 8 and Concepto's
        // 172.5 goes down to 172, both to the even neighbour.
        EXPECT_EQ(form.BaseGrid().columnWidths, c.columns);
        EXPECT_EQ(form.BaseGrid().rowHeight, c.rowHeight);
    }
}

// The clamp treats the axes separately and centres an axis that would overrun the screen. A left
// of 700 with a width of 695 ends at 1395, past 1024, so the left becomes 329 / 2 = 164.5, rounded
// to 164, while the top stays at 232. Ending exactly on the edge, as 328 + 696 = 1024 does, counts
// as fitting.
TEST(ElasticOpening, KeepsTheWindowOnTheScreen)
{
    struct Case {
        const char* what = nullptr;
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        ElasticRect expected;
    };
    // On the design screen, so only the clamp moves anything.
    const Case cases[] = {
        { "fits", 248, 232, 696, 462, { 248, 232, 696, 462 } },
        { "past the right edge: centred", 700, 232, 695, 462, { 164, 232, 695, 462 } },
        { "past the bottom edge: centred", 248, 500, 696, 463, { 248, 152, 696, 463 } },
        { "exactly to the edges", 328, 306, 696, 462, { 328, 306, 696, 462 } },
        { "wider and taller than the screen: at the corner", 10, 10, 1100, 800,
            { 0, 0, 1100, 800 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TElasticFormSettings s = kElasticForm1Settings;
        s.DesignFormLeft = c.left;
        s.DesignFormTop = c.top;
        s.DesignFormWidth = c.width;
        s.DesignFormHeight = c.height;
        TElasticForm form(kMainFormLayout, s);
        EXPECT_EQ(form.Open(1024, 768, 11, kGrid), c.expected);
    }
    // Scaled first, then clamped: on a smaller screen the scaled window
    // still leaves it and is centred.
    TElasticFormSettings s = kElasticForm1Settings;
    // At the factor 0.78125 the left edge is about 547 and the width 544, which ends beyond 800.
    // Centring the scaled width gives (800 - 544) / 2 = 128; the top, 181, still fits and stays.
    s.DesignFormLeft = 700;
    TElasticForm form(kMainFormLayout, s);
    EXPECT_EQ(form.Open(800, 600, 11, kGrid), ElasticRect({ 128, 181, 544, 361 }));
}

// Controls scale by the client size over the reference, each axis alone, whereas the fonts take
// the smaller ratio of the outer size to that same reference. In the case that is half as wide
// again these are 1040 / 688 and 462 / 433, so the height decides: 8 points become 8.54 and round
// to 9, although the client height has not changed.
TEST(ElasticRelayout, FollowsTheWindowFromTheBaseValues)
{
    struct Case {
        const char* what;
        ElasticSize screen;
        ElasticSize reference;
        ElasticSize client;
        ElasticSize outer;
        std::map<std::string, ElasticRect> rects;
        Fonts fonts;
    };
    // The window frame in these cases: 8 pixels across, 29 down.
    const Case cases[] = {
        { "as opened on the design screen", { 1024, 768 }, { 688, 433 }, { 688, 433 }, { 696, 462 },
            { { "CheckBox1", { 8, 20, 137, 17 } }, { "DateTimePicker1", { 152, 16, 73, 21 } },
                { "BitBtn1", { 360, 16, 89, 25 } }, { "Bevel2", { 352, 8, 105, 41 } },
                { "Panel1", { 0, 0, 688, 57 } }, { "StatusBar1", { 0, 414, 688, 19 } },
                { "DBGrid1", { 0, 57, 688, 357 } } },
            { 8, 10, 8 } },
        { "half as wide: lefts and widths halved, halves to even", { 1024, 768 }, { 688, 433 },
            { 344, 433 }, { 352, 462 },
            { { "CheckBox1", { 4, 20, 68, 17 } }, { "DateTimePicker1", { 76, 16, 36, 21 } },
                { "BitBtn1", { 180, 16, 44, 25 } }, { "Bevel2", { 176, 8, 52, 41 } },
                { "Panel1", { 0, 0, 344, 57 } }, { "StatusBar1", { 0, 414, 344, 19 } },
                { "DBGrid1", { 0, 57, 344, 357 } } },
            { 4, 5, 4 } },
        { "half as wide again: halves to even go up", { 1024, 768 }, { 688, 433 }, { 1032, 433 },
            { 1040, 462 },
            { { "CheckBox1", { 12, 20, 206, 17 } }, { "DateTimePicker1", { 228, 16, 110, 21 } },
                { "BitBtn1", { 540, 16, 134, 25 } }, { "Bevel2", { 528, 8, 158, 41 } },
                { "Panel1", { 0, 0, 1032, 57 } }, { "DBGrid1", { 0, 57, 1032, 357 } } },
            { 9, 11, 9 } },
        // f = 473 / 688 = 11/16: the window's 5.5 goes to 6, the own fonts'
        // 6.875 to 7 and the title's 5.5 down to 5.
        { "narrower and taller: the smaller ratio sizes the fonts", { 1024, 768 }, { 688, 433 },
            { 465, 600 }, { 473, 629 },
            { { "CheckBox1", { 5, 28, 93, 24 } }, { "BitBtn1", { 243, 22, 60, 35 } },
                { "Panel1", { 0, 0, 465, 79 } }, { "StatusBar1", { 0, 574, 465, 26 } },
                { "DBGrid1", { 0, 79, 465, 495 } } },
            { 6, 7, 5 } },
        { "maximised on 1280 x 1024", { 1280, 1024 }, { 862, 587 }, { 1272, 995 }, { 1280, 1024 },
            { { "CheckBox1", { 15, 46, 252, 39 } }, { "DateTimePicker1", { 280, 36, 134, 47 } },
                { "BitBtn1", { 664, 36, 164, 56 } }, { "Bevel2", { 649, 19, 193, 93 } },
                { "Panel1", { 0, 0, 1272, 129 } }, { "StatusBar1", { 0, 953, 1272, 42 } },
                { "DBGrid1", { 0, 129, 1272, 824 } } },
            { 15, 18, 15 } },
        { "as opened on 800 x 600", { 800, 600 }, { 536, 332 }, { 536, 332 }, { 544, 361 },
            { { "CheckBox1", { 6, 16, 107, 13 } }, { "BitBtn1", { 281, 12, 70, 20 } },
                { "Panel1", { 0, 0, 536, 45 } }, { "StatusBar1", { 0, 317, 536, 15 } },
                { "DBGrid1", { 0, 45, 536, 272 } } },
            { 6, 7, 6 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TElasticForm form = opened(c.screen.width, c.screen.height);
        // The reference is the client area the window was opened with, which is the size the base
        // values stand for. On 1280 x 1024 the window opens at 870 x 616, and less the frame of 8
        // and 29 that is 862 x 587.
        form.SetReference(c.reference);
        const ElasticPlacement p = form.Place(c.client, c.outer);
        // A case may name just some of the controls; the others go unchecked. The panel and the
        // status bar span the client width, and the grid takes the height they leave: 600 - 79 -
        // 26 = 495 in the narrower and taller case.
        for (const auto& [name, rect] : c.rects) {
            EXPECT_EQ(rectOf(form, p, name.c_str()), rect) << name;
        }
        EXPECT_EQ(fontsOf(form, p), c.fonts);
    }
}

// Widths scale by the grid's inner width and the row height by its inner height, against the
// grid's own reference. One form serves the whole table because results start from the base
// values: at 1005 / 670 = 1.5 the indicator's 12 becomes 18, whatever size was asked for before.
// An empty inner area gives zeros, not an error.
TEST(ElasticRelayout, GridColumnsFollowItsInnerSize)
{
    struct Case {
        ElasticSize inner;
        std::vector<int> columns;
        int rowHeight;
    };
    const Case cases[] = {
        { { 670, 355 }, { 12, 61, 276, 109, 109, 98 }, 17 },
        { { 326, 355 }, { 6, 30, 134, 53, 53, 48 }, 17 },
        { { 1005, 710 }, { 18, 92, 414, 164, 164, 147 }, 34 },
        { { 0, 0 }, { 0, 0, 0, 0, 0, 0 }, 0 },
    };
    TElasticForm form = opened(1024, 768);
    form.SetReference({ 688, 433 });
    form.SetGridReference({ 670, 355 });
    for (const Case& c : cases) {
        const ElasticGridSizes sizes = form.GridSizes(c.inner);
        EXPECT_EQ(sizes.columnWidths, c.columns) << c.inner.width << "x" << c.inner.height;
        EXPECT_EQ(sizes.rowHeight, c.rowHeight) << c.inner.width << "x" << c.inner.height;
    }
}

TEST(ElasticRelayout, AWindowWithNoClientAreaLeavesSizesAsTheyAre)
{
    // A reference of nothing (a window the system made empty) must not
    // divide by zero; the sizes stay at their base values.
    TElasticForm form = opened(1024, 768);
    form.SetReference({ 0, 0 });
    const ElasticPlacement p = form.Place({ 300, 200 }, { 308, 229 });
    EXPECT_EQ(rectOf(form, p, "BitBtn1"), ElasticRect({ 360, 16, 89, 25 }));
    EXPECT_EQ(fontsOf(form, p), Fonts({ 8, 10, 8 }));
    // No grid reference has been set on this form either, so the column widths come back as built.
    EXPECT_EQ(form.GridSizes({ 500, 300 }).columnWidths, kGrid.columnWidths);
}

TEST(ElasticSettings, ScalingSwitchedOffPerAxisAndForFonts)
{
    TElasticFormSettings s = kElasticForm1Settings;
    s.ElasticHorizontal = false;
    s.ElasticFont = false;
    TElasticForm form(kMainFormLayout, s);
    // Only the vertical scales (768 -> 600); the unscaled width no longer
    // fits beside its left edge and is centred.
    EXPECT_EQ(form.Open(800, 600, 11, kGrid), ElasticRect({ 52, 181, 696, 361 }));
    form.SetReference({ 688, 332 });
    const ElasticPlacement p = form.Place({ 344, 664 }, { 352, 693 });
    // The client height doubles from 332 to 664, so the button's base top of 12 and height of 20
    // become 24 and 40. The client width halves, yet 360 and 89 stay at their design values
    // because the horizontal scaling is off.
    EXPECT_EQ(rectOf(form, p, "BitBtn1"), ElasticRect({ 360, 24, 89, 40 }));
    EXPECT_EQ(fontsOf(form, p), Fonts({ 8, 10, 8 }));

    TElasticFormSettings unsupported = kElasticForm1Settings;
    unsupported.MaintainProportions = true;
    EXPECT_THROW(TElasticForm(kMainFormLayout, unsupported), std::invalid_argument);
    // Placing needs the base values that Open works out, so a form that has not been opened
    // refuses with a logic error.
    EXPECT_THROW(TElasticForm(kMainFormLayout).Place({ 1, 1 }, { 1, 1 }), std::logic_error);
}
