/*
 * Works out control rectangles, font sizes and grid sizes for a window that scales with its screen
 * and then with its own size. Open() scales the design layout to the screen and keeps the result
 * as the base. SetReference() and SetGridReference() then record the sizes that base belongs to,
 * and Place() and GridSizes() scale it by the current size over the reference. Each pass starts
 * from the base, not from the previous result, so rounding errors do not build up over many
 * resizes.
 */
#include "ui/TElasticForm.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <stdexcept>

namespace vandrel {

namespace {

constexpr int kLayoutDotsPerInch = 96;
constexpr int kPointsPerInch = 72;

/// A ratio of two whole numbers, kept exact so that scaled positions round
/// the same way whatever the sizes: a double would put some exact halves a
/// hair to either side.
struct Ratio {
    // The denominator must stay positive: smaller() and the rounding in scale() depend on it. The
    // default 1/1 changes nothing.
    long long num = 1;
    long long den = 1;
};

// A size over its reference; a reference of nothing leaves sizes as they are.
Ratio ratio(int now, int reference)
{
    return reference > 0 ? Ratio { now, reference } : Ratio {};
}

Ratio smaller(Ratio a, Ratio b)
{
    // Cross-multiplied to stay exact: for 3/4 and 2/3, 9 <= 8 fails, so 2/3 is taken.
    return a.num * b.den <= b.num * a.den ? a : b;
}

enum class Half { Even, Down };

// value × r to an integer, exact halves as asked.
int scale(int value, Ratio r, Half half = Half::Even)
{
    // The product is formed in long long, as it may not fit an int.
    const long long n = value * r.num;
    long long q = n / r.den;
    long long rest = n % r.den;
    // Division truncates towards zero; this turns it into a floor, so that negative positions
    // round by the same rule. For -5 × 1/2, q goes from -2 to -3 with rest 1, and the exact half
    // then gives -2 for Even and -3 for Down.
    if (rest < 0) {
        rest += r.den;
        --q;
    }
    if (2 * rest > r.den || (2 * rest == r.den && half == Half::Even && q % 2 != 0)) {
        ++q;
    }
    return static_cast<int>(q);
}

ElasticRect scaled(const ElasticRect& r, Ratio sx, Ratio sy)
{
    return { scale(r.left, sx), scale(r.top, sy), scale(r.width, sx), scale(r.height, sy) };
}

// The clamp of the opening geometry along one axis.
int keptOnScreen(int start, int extent, int screen)
{
    // An extent of 300 starting at 900 on a screen of 1024 is centred at 362. One of 1200 would
    // start at -88 and is put at 0, its far end left off the screen.
    if (start + extent > screen) {
        start = (screen - extent) / 2;
    }
    return std::max(start, 0);
}

} // namespace

int RoundHalfEven(double x)
{
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) {
        return static_cast<int>(below) + 1;
    }
    return static_cast<int>(below);
}

int RoundHalfDown(double x)
{
    // 2.5 gives 2 and 2.6 gives 3; a negative half goes down too, -2.5 to -3.
    return static_cast<int>(std::ceil(x - 0.5));
}

int PointsFromPixels(int pixels)
{
    // 11 pixels are 8.25 points, so 8, which PixelsFromPoints turns back into 11. Not every size
    // survives the round trip: 10 pixels become 8 points and then 11 pixels.
    return static_cast<int>(
        std::lround(static_cast<double>(pixels) * kPointsPerInch / kLayoutDotsPerInch));
}

int PixelsFromPoints(int points)
{
    return static_cast<int>(
        std::lround(static_cast<double>(points) * kLayoutDotsPerInch / kPointsPerInch));
}

TElasticForm::TElasticForm(
    std::span<const ControlLayout> controls, const TElasticFormSettings& settings)
    : m_controls(controls)
    , m_settings(settings)
{
    // These settings would change the rules below; no window asks for them.
    if (settings.MaintainProportions || settings.DBGridSelfResize || settings.MaximizedPosX
        || settings.MaximizedPosY || settings.MinimumTrackWidth || settings.MinimumTrackHeight
        || settings.MaximumTrackWidth || settings.MaximumTrackHeight || settings.BkGrndImage) {
        throw std::invalid_argument("proportional layout: unsupported setting");
    }
    // Open() divides by these two.
    if (settings.DesignScreenWidth <= 0 || settings.DesignScreenHeight <= 0) {
        throw std::invalid_argument("proportional layout: no design screen");
    }
}

ElasticRect TElasticForm::Open(
    int screenWidth, int screenHeight, int windowFontPixels, const ElasticGridDesign& grid)
{
    const TElasticFormSettings& s = m_settings;
    const Ratio rx = s.ElasticHorizontal ? Ratio { screenWidth, s.DesignScreenWidth } : Ratio {};
    const Ratio ry = s.ElasticVertical ? Ratio { screenHeight, s.DesignScreenHeight } : Ratio {};
    const double fx = static_cast<double>(rx.num) / static_cast<double>(rx.den);
    const double fy = static_cast<double>(ry.num) / static_cast<double>(ry.den);
    // The geometric mean of both scales; an axis that is not elastic counts as 1.
    const double rf = s.ElasticFont ? std::sqrt(fx * fy) : 1.0;

    m_baseRects.clear();
    m_baseFonts.clear();
    for (const ControlLayout& c : m_controls) {
        m_baseRects.push_back(scaled({ c.left, c.top, c.width, c.height }, rx, ry));
        const int points = c.fontPixels ? PointsFromPixels(c.fontPixels) : 0;
        // Cut off, not rounded, unlike the window's font below: at a factor of 1.25, 11 points
        // become 13 here and 14 there.
        m_baseFonts.push_back(static_cast<int>(points * rf));
    }
    m_baseWindowFont = RoundHalfDown(PointsFromPixels(windowFontPixels) * rf);
    m_baseGrid.columnWidths.clear();
    for (const int w : grid.columnWidths) {
        m_baseGrid.columnWidths.push_back(scale(w, rx));
    }
    m_baseGrid.rowHeight = scale(grid.rowHeight, ry);
    m_baseGrid.titleFontPoints = static_cast<int>(grid.titleFontPoints * rf);
    // The old references belong to the previous base, so both must be set again after each Open().
    m_gridReference = {};
    m_reference = {};
    m_open = true;

    const ElasticRect design { s.DesignFormLeft, s.DesignFormTop, s.DesignFormWidth,
        s.DesignFormHeight };
    ElasticRect opening = scaled(design, rx, ry);
    opening.left = keptOnScreen(opening.left, opening.width, screenWidth);
    opening.top = keptOnScreen(opening.top, opening.height, screenHeight);
    return opening;
}

void TElasticForm::SetReference(ElasticSize client)
{
    m_reference = client;
}

void TElasticForm::SetGridReference(ElasticSize inner)
{
    m_gridReference = inner;
}

ElasticPlacement TElasticForm::Place(ElasticSize client, ElasticSize outer) const
{
    if (!m_open) {
        throw std::logic_error("proportional layout: placed before it was opened");
    }
    const bool h = m_settings.ElasticHorizontal;
    const bool v = m_settings.ElasticVertical;
    const Ratio sx = h ? ratio(client.width, m_reference.width) : Ratio {};
    const Ratio sy = v ? ratio(client.height, m_reference.height) : Ratio {};
    // The outer size over the client reference: a window's frame counts
    // towards its fonts.
    const Ratio f = m_settings.ElasticFont
        ? smaller(ratio(outer.width, m_reference.width), ratio(outer.height, m_reference.height))
        : Ratio {};

    ElasticPlacement p;
    p.rects.reserve(m_controls.size());
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        // With a reference width of 688 and a client width of 1032, a base left of 232 becomes 348
        // and a width of 21 becomes 31.5, rounded to the even 32.
        p.rects.push_back(scaled(m_baseRects[i], sx, sy));
        // Zero means the control follows the window's font, but a small font can also round to
        // zero; ElasticFormWindow tells the two apart by the layout's fontPixels.
        p.fontPoints.push_back(m_baseFonts[i] ? scale(m_baseFonts[i], f, Half::Down) : 0);
    }
    p.windowFontPoints = scale(m_baseWindowFont, f);
    p.gridTitleFontPoints = scale(m_baseGrid.titleFontPoints, f, Half::Down);

    // Edge-aligned controls of the window, in stored order, take the edges;
    // the client-aligned one gets the rest.
    int top = 0;
    int bottom = client.height;
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        const ControlLayout& c = m_controls[i];
        ElasticRect& r = p.rects[i];
        // Controls inside another one keep their scaled rectangle, which is relative to that
        // parent.
        if (c.parent) {
            continue;
        }
        if (c.align == ControlAlign::Top) {
            r = { 0, top, client.width, r.height };
            top += r.height;
        } else if (c.align == ControlAlign::Bottom) {
            // Moved up first, so that several bottom controls stack upwards from the edge.
            bottom -= r.height;
            r = { 0, bottom, client.width, r.height };
        }
    }
    // A second pass, because the client control may be stored before an edge control, as DBGrid1
    // is before Panel1. At 688 by 433 with the stored heights, the panel takes 57 and the status
    // bar 19, leaving the grid 357 from 57 down.
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        if (!m_controls[i].parent && m_controls[i].align == ControlAlign::Client) {
            p.rects[i] = { 0, top, client.width, std::max(0, bottom - top) };
        }
    }
    return p;
}

ElasticGridSizes TElasticForm::GridSizes(ElasticSize inner) const
{
    const Ratio gx = ratio(inner.width, m_gridReference.width);
    const Ratio gy = ratio(inner.height, m_gridReference.height);
    ElasticGridSizes sizes;
    for (const int w : m_baseGrid.columnWidths) {
        // Columns are rounded one by one, so their sum can miss the scaled total: three of 33 at
        // 3/2 give 150, not 148.5.
        sizes.columnWidths.push_back(scale(w, gx));
    }
    sizes.rowHeight = scale(m_baseGrid.rowHeight, gy);
    return sizes;
}

int TElasticForm::IndexOf(const std::string& name) const
{
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        if (name == m_controls[i].name) {
            return static_cast<int>(i);
        }
    }
    // Otherwise the index also fits the rects and fontPoints that Place() returns.
    return -1;
}

} // namespace vandrel
