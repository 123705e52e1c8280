#pragma once

#include "platform/widgets/TColor.h"

namespace vandrel {

/// The outline pen of a canvas: always solid and one pixel wide; only its
/// colour changes. A new pen is black.
class TPen {
public:
    /// The outline colour.
    TColor Color() const { return m_color; }
    /// Sets the outline colour.
    void SetColor(TColor color) { m_color = color; }

private:
    TColor m_color = clBlack;
};

} // namespace vandrel
