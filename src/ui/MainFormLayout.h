#pragma once

namespace vandrel {

/// The kinds of control the main window is built from.
enum class ControlKind {
    StatusBar,
    DBGrid,
    Panel,
    Label,
    Bevel,
    DateTimePicker,
    BitBtn,
    CheckBox,
};

/// Where a control sits when its parent changes size.
enum class ControlAlign {
    None,
    Top, ///< across the top, its height kept
    Bottom, ///< across the bottom, its height kept
    Client, ///< the space the others leave
};

/// One control of the stored layout. Positions are in pixels within the
/// parent's client area, for 96 dots per inch.
struct ControlLayout {
    const char* name;
    ControlKind kind;
    const char* parent; ///< nullptr: the window itself
    int left;
    int top;
    int width;
    int height;
    ControlAlign align;
    int fontPixels; ///< character height; 0 follows the window's font
    const char* caption; ///< nullptr when the control has none; "&" marks its mnemonic
    int tabOrder; ///< within the parent; -1: no tab stop
    /// What a screen reader calls a control whose caption does not say
    /// (nullptr: its caption, or nothing).
    const char* accessibleName;
};

/// The main window's own settings.
struct FormLayout {
    const char* caption;
    int left;
    int top;
    int clientWidth;
    int clientHeight;
    const char* fontFamily;
    int fontPixels;
};

inline constexpr FormLayout kMainFormSettings { "Vandrel", 248, 232, 688, 433, "MS Sans Serif",
    11 };

/// The grid's title row keeps the window's face; its cells take the font
/// of its row below.
inline constexpr int kGridTitleFontPixels = 11;

/// The print button's picture: how many images its bitmap holds side by
/// side, its distance from the left edge, and the caption's distance from it
/// (-1: centred in the space right of the picture).
struct ButtonGlyphLayout {
    int images;
    int margin;
    int spacing;
};

inline constexpr ButtonGlyphLayout kBitBtn1Glyph { 2, 5, -1 };

// In stored order: the order the controls are created in, which is also
// their stacking order (later ones lie on top).
// clang-format off
inline constexpr ControlLayout kMainFormLayout[] = {
    // name               kind                         parent    left  top  width height align                 font caption                 tab  accessible name
    {"StatusBar1",      ControlKind::StatusBar,      nullptr,     0, 414,  688,  19, ControlAlign::Bottom,  0, nullptr,                 -1, nullptr},
    {"DBGrid1",         ControlKind::DBGrid,         nullptr,     0,  57,  688, 357, ControlAlign::Client, 13, nullptr,                  1, "Libro de cuentas"},
    {"Panel1",          ControlKind::Panel,          nullptr,     0,   0,  688,  57, ControlAlign::Top,     0, nullptr,                  2, nullptr},
    {"Label2",          ControlKind::Label,          "Panel1",  232,  20,   21,  16, ControlAlign::None,   13, "y el",                  -1, nullptr},
    {"Bevel1",          ControlKind::Bevel,          "Panel1",    0,   8,  345,  41, ControlAlign::None,    0, nullptr,                 -1, nullptr},
    {"Bevel2",          ControlKind::Bevel,          "Panel1",  352,   8,  105,  41, ControlAlign::None,    0, nullptr,                 -1, nullptr},
    {"DateTimePicker1", ControlKind::DateTimePicker, "Panel1",  152,  16,   73,  21, ControlAlign::None,    0, nullptr,                  0, "Desde"},
    {"DateTimePicker2", ControlKind::DateTimePicker, "Panel1",  264,  16,   73,  21, ControlAlign::None,    0, nullptr,                  1, "Hasta"},
    {"BitBtn1",         ControlKind::BitBtn,         "Panel1",  360,  16,   89,  25, ControlAlign::None,    0, "&Imprimir",              2, nullptr},
    {"CheckBox1",       ControlKind::CheckBox,       "Panel1",    8,  20,  137,  17, ControlAlign::None,   13, "&Ver Fechas entre el",   3, nullptr},
};
// clang-format on

} // namespace vandrel
