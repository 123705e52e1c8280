#pragma once

#include <QIcon>
#include <QImage>

namespace vandrel {

/// Resource path of the window and application icon: 32 x 32, 16 colours.
inline constexpr char kWindowIconPath[] = ":/vandrel/vandrel.xpm";
/// Resource path of the print button's picture: 32 x 16, a normal and a
/// disabled image of 16 x 16 side by side, olive (its bottom-left pixel)
/// meaning transparent.
inline constexpr char kPrintGlyphPath[] = ":/vandrel/imprimir.xpm";

/// Registers the pictures with Qt's resource system; safe to call again.
/// The accessors below call it themselves; call it before loading the paths
/// above any other way.
void InitResources();

/// The window and application icon: the 32 x 32 picture and the 16 and
/// 24 px ones drawn for their size.
QIcon WindowIcon();

/// The print button's two-image picture, as drawn (olive still opaque).
QImage PrintButtonGlyph();

} // namespace vandrel
