/*
 * Keeps a fill's colour, style and pattern, and builds the matching QBrush on request. The setters
 * store their value, apply the rule that ties colour to style, and only then notify, so a listener
 * sees the final state. Nothing is cached: a changed palette takes effect at the next conversion.
 */
#include "platform/widgets/TBrush.h"

#include <QBitmap>
#include <QBrush>
#include <QPalette>
#include <QPixmap>

namespace vandrel {

void TBrush::SetColor(TColor color)
{
    m_color = color;
    if (m_style == TBrushStyle::bsClear) {
        m_style = TBrushStyle::bsSolid;
    }
    Changed();
}

void TBrush::SetStyle(TBrushStyle style)
{
    m_style = style;
    if (style == TBrushStyle::bsClear) {
        m_color = clWhite;
    }
    Changed();
}

void TBrush::SetBitmap(const QImage& bitmap)
{
    m_bitmap = bitmap;
    Changed();
}

void TBrush::Assign(const TBrush& source)
{
    // Written to the fields directly, because going through the setters would apply their rules
    // and notify several times.
    m_color = source.m_color;
    m_style = source.m_style;
    m_bitmap = source.m_bitmap;
    Changed();
}

QBrush TBrush::ToQBrush(const QPalette& palette) const
{
    const QColor color = ColorToQColor(m_color, palette);
    // Checked before the style, so a pattern paints even on a clear brush.
    if (!m_bitmap.isNull()) {
        if (m_bitmap.depth() == 1) {
            return QBrush(color, QBitmap::fromImage(m_bitmap));
        }
        return QBrush(m_bitmap);
    }
    switch (m_style) {
    case TBrushStyle::bsSolid:
        return QBrush(color, Qt::SolidPattern);
    case TBrushStyle::bsClear:
        return QBrush(Qt::NoBrush);
    case TBrushStyle::bsHorizontal:
        return QBrush(color, Qt::HorPattern);
    case TBrushStyle::bsVertical:
        return QBrush(color, Qt::VerPattern);
    case TBrushStyle::bsFDiagonal:
        return QBrush(color, Qt::FDiagPattern);
    case TBrushStyle::bsBDiagonal:
        return QBrush(color, Qt::BDiagPattern);
    case TBrushStyle::bsCross:
        return QBrush(color, Qt::CrossPattern);
    case TBrushStyle::bsDiagCross:
        return QBrush(color, Qt::DiagCrossPattern);
    }
    // Reached only by a style value outside the enumeration.
    return QBrush(Qt::NoBrush);
}

void TBrush::Changed()
{
    if (OnChange) {
        OnChange(*this);
    }
}

} // namespace vandrel
