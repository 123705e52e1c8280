#pragma once

#include <span>
#include <string>
#include <vector>

#include "ui/MainFormLayout.h"

namespace vandrel {

/// x to the nearest integer, an exact half going to the even neighbour.
int RoundHalfEven(double x);
/// x to the nearest integer, an exact half going down.
int RoundHalfDown(double x);

/// A font's size in points from its character height in pixels, and back,
/// at the 96 dots per inch the window was laid out for.
int PointsFromPixels(int pixels);
int PixelsFromPoints(int points);

struct ElasticSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ElasticSize&, const ElasticSize&) = default;
};

struct ElasticRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ElasticRect&, const ElasticRect&) = default;
};

/// What a proportional layout is told about the window it serves: the
/// screen and the window it was designed on, and which scalings it does.
struct TElasticFormSettings {
    int DesignScreenWidth;
    int DesignScreenHeight;
    int DesignPixelsPerInch; ///< recorded only; the screen's dots per inch play no part
    int DesignFormWidth;
    int DesignFormHeight;
    int DesignFormClientWidth;
    int DesignFormClientHeight;
    int DesignFormLeft;
    int DesignFormTop;
    const char* FontName;
    int FontPixels;
    bool ElasticHorizontal;
    bool ElasticVertical;
    bool ElasticFont;
    bool MaintainProportions;
    bool DBGridSelfResize;
    int MaximizedPosX;
    int MaximizedPosY;
    int MinimumTrackWidth;
    int MinimumTrackHeight;
    int MaximumTrackWidth;
    int MaximumTrackHeight;
    const char* BkGrndImage; ///< nullptr: none
};

// clang-format off
inline constexpr TElasticFormSettings kElasticForm1Settings {
    .DesignScreenWidth      = 1024,
    .DesignScreenHeight     = 768,
    .DesignPixelsPerInch    = 96,
    .DesignFormWidth        = 696,
    .DesignFormHeight       = 462,
    .DesignFormClientWidth  = 688,
    .DesignFormClientHeight = 433,
    .DesignFormLeft         = 248,
    .DesignFormTop          = 232,
    .FontName               = "MS Sans Serif",
    .FontPixels             = 11,
    .ElasticHorizontal      = true,
    .ElasticVertical        = true,
    .ElasticFont            = true,
    .MaintainProportions    = false,
    .DBGridSelfResize       = false,
    .MaximizedPosX          = 0,
    .MaximizedPosY          = 0,
    .MinimumTrackWidth      = 0,
    .MinimumTrackHeight     = 0,
    .MaximumTrackWidth      = 0,
    .MaximumTrackHeight     = 0,
    .BkGrndImage            = nullptr,
};
// clang-format on

/// The grid's own sizes as it was built: its column widths (the row
/// indicator first, then the columns by position), its row height and the
/// point sizes of its title font.
struct ElasticGridDesign {
    std::vector<int> columnWidths;
    int rowHeight = 0;
    int titleFontPoints = 0;
};

/// Where the controls go and how large the fonts are, for one window size.
struct ElasticPlacement {
    std::vector<ElasticRect> rects; ///< by the controls' order in the layout table
    std::vector<int> fontPoints; ///< by the same order; 0: follows the window's font
    int windowFontPoints = 0;
    int gridTitleFontPoints = 0;
};

/// The grid's columns and rows for its inner size.
struct ElasticGridSizes {
    std::vector<int> columnWidths; ///< the row indicator first, then by position
    int rowHeight = 0;
};

/// The rules that keep a window in proportion, first to the screen it runs
/// on and then to its own size, as plain geometry: the window layer feeds it
/// sizes and applies what it returns.
///
/// Use: Open() once with the screen's size (the opening geometry and the
/// base layout), SetReference() with the client size the window then has,
/// and for each size change Place() and, once the grid stands where Place()
/// put it, GridSizes() for its inner size. Every pass works from the base
/// values, so no rounding accumulates.
class TElasticForm {
public:
    explicit TElasticForm(std::span<const ControlLayout> controls,
        const TElasticFormSettings& settings = kElasticForm1Settings);

    const TElasticFormSettings& Settings() const { return m_settings; }

    /// The screen ratios, the base layout of every control and the base
    /// fonts for a screen of screenWidth × screenHeight pixels; windowFont
    /// and grid are the stored sizes. Returns the window's opening
    /// geometry (outer, relative to the screen), kept on the screen.
    ElasticRect Open(
        int screenWidth, int screenHeight, int windowFontPixels, const ElasticGridDesign& grid);
    bool IsOpen() const { return m_open; }

    /// The client size just after the opening: the 1 : 1 size.
    void SetReference(ElasticSize client);
    ElasticSize Reference() const { return m_reference; }
    /// The grid's inner size in the base layout.
    void SetGridReference(ElasticSize inner);
    bool HasGridReference() const { return m_gridReference.width > 0; }

    /// The base rectangle and font of a control, by its order in the table.
    ElasticRect BaseRect(std::size_t control) const { return m_baseRects.at(control); }
    int BaseFontPoints(std::size_t control) const { return m_baseFonts.at(control); }
    int BaseWindowFontPoints() const { return m_baseWindowFont; }
    const ElasticGridDesign& BaseGrid() const { return m_baseGrid; }

    /// Positions, sizes and fonts for a window whose client area is client
    /// and whose outer size is outer. Controls aligned to an edge keep to
    /// it; the one aligned to the client area fills what they leave.
    ElasticPlacement Place(ElasticSize client, ElasticSize outer) const;

    /// The grid's column widths and row height for its inner size now.
    ElasticGridSizes GridSizes(ElasticSize inner) const;

    /// The index of a control in the table, or -1.
    int IndexOf(const std::string& name) const;

private:
    std::span<const ControlLayout> m_controls;
    TElasticFormSettings m_settings;
    bool m_open = false;
    std::vector<ElasticRect> m_baseRects;
    std::vector<int> m_baseFonts;
    int m_baseWindowFont = 0;
    ElasticGridDesign m_baseGrid;
    ElasticSize m_reference;
    ElasticSize m_gridReference;
};

} // namespace vandrel
