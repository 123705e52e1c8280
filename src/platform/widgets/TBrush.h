#pragma once

#include "platform/widgets/TColor.h"

#include <cstdint>
#include <functional>

#include <QImage>
#include <QObject>

class QBrush;
class QPalette;

namespace vandrel {
// See TFormBorderStyle.h for why the enumeration has a namespace of its own.
namespace brushes {
Q_NAMESPACE

/// How a brush fills: solid, not at all, or with hatch lines in its colour.
enum class TBrushStyle : std::uint8_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross,
};
Q_ENUM_NS(TBrushStyle)

} // namespace brushes

using brushes::TBrushStyle;

/// The fill of a canvas or a control: a colour, a style and an optional
/// pattern bitmap. Two rules tie colour and style together: setting the
/// style to `bsClear` resets the colour to `clWhite`, and setting a colour
/// on a clear brush makes it `bsSolid`. Every change, even to the value the
/// brush already has, calls `OnChange`. A new brush is solid white.
class TBrush {
public:
    /// Called after any attribute changed, with the brush itself.
    using TNotifyEvent = std::function<void(TBrush& sender)>;

    TBrush() = default;
    TBrush(const TBrush&) = delete;
    TBrush& operator=(const TBrush&) = delete;

    /// The fill colour.
    TColor Color() const { return m_color; }
    /// Sets the colour; a clear brush becomes solid.
    void SetColor(TColor color);

    /// The fill style.
    TBrushStyle Style() const { return m_style; }
    /// Sets the style; `bsClear` also resets the colour to `clWhite`.
    void SetStyle(TBrushStyle style);

    /// The pattern bitmap; a null image means none.
    const QImage& Bitmap() const { return m_bitmap; }
    /// Sets the pattern bitmap (a null image removes it). A pattern fills
    /// in place of the style's solid or hatched fill: a monochrome pattern
    /// paints its dark pixels in the brush colour and leaves its light ones
    /// unpainted; any other paints its own pixels.
    void SetBitmap(const QImage& bitmap);

    /// Copies colour, style and pattern from source as they stand, without
    /// applying the two rules, then calls `OnChange` once.
    void Assign(const TBrush& source);

    /// The fill to draw with, system colours resolved against palette; a
    /// clear brush without a pattern gives Qt::NoBrush.
    QBrush ToQBrush(const QPalette& palette) const;

    /// Notification of a change; empty by default.
    TNotifyEvent OnChange;

private:
    void Changed();

    TColor m_color = clWhite;
    TBrushStyle m_style = TBrushStyle::bsSolid;
    QImage m_bitmap;
};

} // namespace vandrel
