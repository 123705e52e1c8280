#pragma once

#include <QStatusBar>

namespace vandrel {

/// A status strip along the bottom of a window with a size grip at its
/// right end; it has no panels and shows no text unless told to.
class TStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);
};

} // namespace vandrel
