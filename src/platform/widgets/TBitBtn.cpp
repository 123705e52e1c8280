/*
 * Draws a push button whose picture and caption are placed by its own arithmetic, while the style
 * still supplies the bevel, focus frame and pressed shift. SetGlyph cuts the picture once into a
 * normal and a disabled image; painting then just picks one. The private layout works from the
 * current size, font and text on each call, and both the painter and the public rectangle getters
 * use it, so they agree except for the pressed shift. Mouse and keyboard presses meet in
 * clicked(), which runs OnClick.
 */
#include "platform/widgets/TBitBtn.h"

#include <algorithm>

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include "platform/widgets/ErrorBox.h"

namespace vandrel {

namespace {

// The bottom-left pixel names the colour that is not part of the picture.
QImage withClearBackground(const QImage& picture)
{
    // The 32-bit format lets each scan line be read as QRgb values below.
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        return image;
    }
    const QRgb clear = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == clear) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return image;
}

} // namespace

TBitBtn::TBitBtn(QWidget* parent)
    : QPushButton(parent)
{
    // OnClick is looked up at each click, so it may be set or replaced after construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick) {
            RunHandler([this] { OnClick(this); });
        }
    });
}

void TBitBtn::SetGlyph(const QImage& picture, int numGlyphs)
{
    // Clearing comes before the split, so the first image's corner colour also turns transparent
    // in the second.
    const QImage clear = withClearBackground(picture);
    // At least 1, which keeps the division below from dividing by zero.
    const int count = std::max(numGlyphs, 1);
    const int width = clear.width() / count;
    m_normal = clear.copy(0, 0, width, clear.height());
    m_disabled = count >= 2 ? clear.copy(width, 0, width, clear.height()) : m_normal;
    updateGeometry();
    update();
}

QImage TBitBtn::GlyphImage(int index) const
{
    return index == 0 ? m_normal : m_disabled;
}

void TBitBtn::SetMargin(int margin)
{
    m_margin = margin;
    update();
}

void TBitBtn::SetSpacing(int spacing)
{
    m_spacing = spacing;
    update();
}

QRect TBitBtn::GlyphRect() const
{
    QRect glyph;
    QRect caption;
    layout(glyph, caption);
    return glyph;
}

QRect TBitBtn::CaptionRect() const
{
    QRect glyph;
    QRect caption;
    layout(glyph, caption);
    return caption;
}

QSize TBitBtn::glyphSize() const
{
    return m_normal.isNull() ? QSize(0, 0) : m_normal.size();
}

// Picture at the left, caption after it; a -1 in Margin or Spacing shares
// out the free width instead of a fixed gap.
void TBitBtn::layout(QRect& glyph, QRect& caption) const
{
    const QRect client = rect();
    const QSize g = glyphSize();
    // The mnemonic's "&" is not drawn: it takes no width.
    const int textWidth = fontMetrics().size(Qt::TextShowMnemonic, text()).width();
    int margin = m_margin;
    // Without a picture or a caption there is nothing to separate, so the gap drops to 0 even when
    // Spacing is -1.
    int spacing = g.isEmpty() || text().isEmpty() ? 0 : m_spacing;
    if (margin == -1) {
        if (spacing == -1) {
            // Equal thirds: width 100, picture 16 and text 40 leave 44, so margin and gap are 14
            // and the caption starts at 44.
            margin = (client.width() - g.width() - textWidth) / 3;
            spacing = margin;
        } else {
            // Centres both as one block: with the same sizes and a gap of 4, (100 - 16 - 4 - 40 +
            // 1) / 2 gives a margin of 20.
            margin = (client.width() - g.width() - spacing - textWidth + 1) / 2;
        }
    }
    glyph = QRect(QPoint(margin, (client.height() - g.height() + 1) / 2), g);
    const int captionLeft = margin + g.width() + std::max(spacing, 0);
    // Tests the members, since the local values may have been replaced above. Here the caption
    // gets all the room right of the picture and is centred when drawn.
    if (m_spacing == -1 && m_margin != -1) {
        caption
            = QRect(margin + g.width(), 0, client.width() - margin - g.width(), client.height());
    } else {
        caption = QRect(captionLeft, 0, textWidth, client.height());
    }
}

QSize TBitBtn::sizeHint() const
{
    const QSize g = glyphSize();
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    // A margin or spacing of -1 has no width of its own, so at least 4 pixels are reserved.
    const int margin = std::max(m_margin, 4);
    const int spacing = std::max(m_spacing, 4);
    return QSize(
        margin * 2 + g.width() + spacing + text.width(), std::max(g.height(), text.height()) + 10);
}

void TBitBtn::keyPressEvent(QKeyEvent* event)
{
    // Qt presses a focused button on Enter only inside dialogs; this one
    // answers it wherever it stands, as it does the space bar.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which must not count as a held modifier; Enter
    // with Shift, Ctrl or Alt goes to QPushButton.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TBitBtn::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are emptied so that the style paints the bevel alone and the caption is not
    // drawn twice.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QRect glyph;
    QRect caption;
    layout(glyph, caption);
    if (isDown() || isChecked()) {
        const QPoint shift(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
            style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
        glyph.translate(shift);
        caption.translate(shift);
    }
    const QImage& image = isEnabled() ? m_normal : m_disabled;
    if (!image.isNull()) {
        painter.drawImage(glyph.topLeft(), image);
    }
    const Qt::Alignment align
        = m_spacing == -1 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
    style()->drawItemText(&painter, caption, int(align) | Qt::TextShowMnemonic, palette(),
        isEnabled(), text(), QPalette::ButtonText);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace vandrel
