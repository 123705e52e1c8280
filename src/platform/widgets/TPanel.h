#pragma once

#include <QFrame>

namespace vandrel {

/// A plain container for other controls, filled with the window colour.
/// It has no bevel, no border and no caption: the main window uses it as a
/// strip that holds its filter and print controls.
class TPanel : public QFrame {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);
};

} // namespace vandrel
