/*
 * Keeps a QLabel the size of its text: changes of caption, font or the auto-size switch all go
 * through fitToText(), which does nothing while auto-size is off.
 */
#include "platform/widgets/TLabel.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>

namespace vandrel {

TLabel::TLabel(QWidget* parent)
    : TLabel(QString(), parent)
{
}

TLabel::TLabel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent)
{
    setTextFormat(Qt::PlainText);
    // TextSize() counts the text alone, so a margin or indent would cut the text off.
    setMargin(0);
    setIndent(0);
    fitToText();
}

void TLabel::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    fitToText();
}

void TLabel::SetCaption(const QString& caption)
{
    setText(caption);
    fitToText();
}

QSize TLabel::TextSize() const
{
    // Advance widths, as text is laid out, not the ink's bounding box.
    const QFontMetrics metrics(font());
    // Splitting an empty text still gives one entry, hence one line's height.
    const QStringList lines = text().split(u'\n');
    int width = 0;
    for (const QString& line : lines) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    return QSize(width, metrics.height() * int(lines.size()));
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fitToText();
    }
}

void TLabel::fitToText()
{
    if (m_autoSize) {
        resize(TextSize());
    }
}

} // namespace vandrel
