#pragma once

#include <functional>

#include <QImage>
#include <QPushButton>
#include <QString>

namespace vandrel {

/// A push button with a picture at the left of its caption. The picture
/// holds NumGlyphs images of equal width side by side: the first is shown
/// normally, the second while the button is disabled. The colour of the
/// picture's bottom-left pixel is transparent.
///
/// The picture stands Margin pixels from the left edge (vertically centred)
/// and the caption is centred in the space right of it (Spacing -1); a
/// Spacing of 0 or more puts the caption that many pixels after the picture
/// instead.
class TBitBtn : public QPushButton {
    Q_OBJECT

public:
    explicit TBitBtn(QWidget* parent = nullptr);

    /// Splits picture into numGlyphs images (1 or 2; more are allowed and
    /// ignored past the second) and makes its bottom-left colour clear.
    void SetGlyph(const QImage& picture, int numGlyphs);
    /// Image index of the picture: 0 normal, 1 disabled (the normal one when
    /// the picture holds one image only). Null before SetGlyph.
    QImage GlyphImage(int index) const;

    int Margin() const { return m_margin; }
    /// Pixels between the left edge and the picture; -1 centres picture
    /// and caption together.
    void SetMargin(int margin);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int spacing);

    /// Where the picture is drawn (the button not pressed).
    QRect GlyphRect() const;
    /// The space the caption is centred in (the button not pressed).
    QRect CaptionRect() const;

    /// Raised on each press (mouse click, Enter or space bar while focused),
    /// with the button as sender, before clicked() reaches other slots.
    std::function<void(QObject* sender)> OnClick;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSize glyphSize() const;
    void layout(QRect& glyph, QRect& caption) const;

    QImage m_normal;
    QImage m_disabled;
    int m_margin = -1;
    int m_spacing = 4;
};

} // namespace vandrel
