#pragma once

#include <QWidget>

namespace vandrel {

/// A painted frame that groups the controls in front of it. It takes no
/// input and, like every window-less control, stays behind its windowed
/// siblings.
class TBevel : public QWidget {
    Q_OBJECT

public:
    enum class Shape {
        Box, ///< a one-pixel frame round the whole area
        Frame, ///< a two-line groove or ridge round the whole area
    };
    enum class Style {
        Lowered, ///< dark at the top and left, light at the bottom and right
        Raised, ///< the other way round
    };

    /// A lowered box.
    explicit TBevel(QWidget* parent = nullptr);

    Shape shape() const { return m_shape; }
    void SetShape(Shape shape);
    Style style() const { return m_style; }
    void SetStyle(Style style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape = Shape::Box;
    Style m_style = Style::Lowered;
};

} // namespace vandrel
