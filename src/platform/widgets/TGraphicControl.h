#pragma once

#include <QWidget>

namespace vandrel {

class TCanvas;

/// Base of the controls that draw themselves through a `TCanvas`. It never
/// fills its own background, so whatever its parent painted shows through
/// wherever `Paint` leaves pixels alone. Subclasses override `Paint` and ask
/// for a repaint with `Invalidate`.
class TGraphicControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    /// A control on owner's surface (none for a top-level test instance).
    explicit TGraphicControl(QWidget* owner = nullptr);
    ~TGraphicControl() override;

    /// The canvas of the paint in progress; null outside `Paint`.
    TCanvas* Canvas() const { return m_canvas; }

    /// Runs `Paint` on canvas instead of the screen; `Canvas` returns canvas
    /// meanwhile. Used for printing into other surfaces and for checking
    /// what a control draws.
    void PaintTo(TCanvas& canvas);

    /// Asks for a repaint: the area is invalidated and painted later.
    void Invalidate();

    int Width() const { return width(); }
    void SetWidth(int width) { resize(width, height()); }
    int Height() const { return height(); }
    void SetHeight(int height) { resize(width(), height); }

    /// A number the form's code may keep with the control; unused by it.
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

protected:
    /// Draws the control on `Canvas()`; the base draws nothing.
    virtual void Paint();

    void paintEvent(QPaintEvent* event) override;

private:
    TCanvas* m_canvas = nullptr;
    int m_tag = 0;
};

} // namespace vandrel
