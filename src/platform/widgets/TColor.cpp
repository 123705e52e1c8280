/*
 * Turns a stored colour number into the QColor to paint with. The sign bit picks the path: system
 * colours go through a table to a palette role, while explicit ones are unpacked byte by byte.
 * Since the palette is passed in on each call, the same system colour can give different results
 * under different palettes.
 */
#include "platform/widgets/TColor.h"

#include <array>

#include <QColor>
#include <QPalette>

namespace vandrel {

namespace {

// The group matters as well as the role: clWindowText and clGrayText share the Text role and
// differ only in Active against Disabled.
struct SystemRole {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Indexed by the system colour's index.
constexpr std::array<SystemRole, 25> systemRoles { {
    { QPalette::Active, QPalette::Button }, // clScrollBar
    { QPalette::Active, QPalette::Window }, // clBackground
    { QPalette::Active, QPalette::Highlight }, // clActiveCaption
    { QPalette::Inactive, QPalette::Mid }, // clInactiveCaption
    { QPalette::Active, QPalette::Window }, // clMenu
    { QPalette::Active, QPalette::Base }, // clWindow
    { QPalette::Active, QPalette::Shadow }, // clWindowFrame
    { QPalette::Active, QPalette::WindowText }, // clMenuText
    { QPalette::Active, QPalette::Text }, // clWindowText
    { QPalette::Active, QPalette::HighlightedText }, // clCaptionText
    { QPalette::Active, QPalette::Window }, // clActiveBorder
    { QPalette::Inactive, QPalette::Window }, // clInactiveBorder
    { QPalette::Active, QPalette::Dark }, // clAppWorkSpace
    { QPalette::Active, QPalette::Highlight }, // clHighlight
    { QPalette::Active, QPalette::HighlightedText }, // clHighlightText
    { QPalette::Active, QPalette::Button }, // clBtnFace
    { QPalette::Active, QPalette::Dark }, // clBtnShadow
    { QPalette::Disabled, QPalette::Text }, // clGrayText
    { QPalette::Active, QPalette::ButtonText }, // clBtnText
    { QPalette::Inactive, QPalette::WindowText }, // clInactiveCaptionText
    { QPalette::Active, QPalette::Light }, // clBtnHighlight
    { QPalette::Active, QPalette::Shadow }, // cl3DDkShadow
    { QPalette::Active, QPalette::Midlight }, // cl3DLight
    { QPalette::Active, QPalette::ToolTipText }, // clInfoText
    { QPalette::Active, QPalette::ToolTipBase }, // clInfoBk
} };

} // namespace

QColor ColorToQColor(TColor color, const QPalette& palette)
{
    const auto bits = static_cast<std::uint32_t>(color);
    if (IsSystemColor(color)) {
        // Drops the flag bit: 0x8000000F gives 15, the entry for clBtnFace.
        const std::uint32_t index = bits & 0x00FFFFFFu;
        // The mask lets through far more than the table holds; 25 is the first index refused.
        if (index >= systemRoles.size()) {
            return QColor(Qt::black);
        }
        // The table's order must follow the numbers given to SystemColor in the header.
        const SystemRole& r = systemRoles[index];
        return palette.color(r.group, r.role);
    }
    // Red sits in the lowest byte: clNavy, 0x00800000, unpacks to red 0, green 0, blue 128.
    return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
        static_cast<int>((bits >> 16) & 0xFFu));
}

} // namespace vandrel
