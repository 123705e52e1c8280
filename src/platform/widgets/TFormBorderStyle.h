#pragma once

#include <cstdint>

#include <QObject>

namespace vandrel {
// A namespace of its own so that the enumeration carries meta-data (form
// files and the designer's property editor name its values) without
// claiming the meta-object of the whole vandrel namespace.
namespace borders {
Q_NAMESPACE

/// How a window's frame looks; stored by controls that offer it at design time.
enum class TFormBorderStyle : std::uint8_t {
    bsNone = 0,
    bsSingle = 1,
    bsSizeable = 2,
    bsDialog = 3,
    bsToolWindow = 4,
    bsSizeToolWin = 5,
};
Q_ENUM_NS(TFormBorderStyle)

} // namespace borders

using borders::TFormBorderStyle;

} // namespace vandrel
