#pragma once

#include <QLabel>
#include <QString>

namespace vandrel {

/// A text label that keeps itself just as large as its text (AutoSize):
/// its top-left corner stays where it is while its size follows every
/// change of text or font.
class TLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLabel(QWidget* parent = nullptr);
    TLabel(const QString& caption, QWidget* parent = nullptr);

    bool AutoSize() const { return m_autoSize; }
    /// On: resizes to the text at once and after each change; off: keeps
    /// the size given.
    void SetAutoSize(bool autoSize);
    /// Sets the text (and the size, with AutoSize). QLabel::setText leaves
    /// the size alone.
    void SetCaption(const QString& caption);

    /// The size of the text in the label's font: its width and one line's
    /// height per line; an empty text is one line high and 0 wide.
    QSize TextSize() const;
    /// With AutoSize, takes the size of the text again (after a resize from
    /// outside); without it, does nothing.
    void FitToText() { fitToText(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitToText();

    bool m_autoSize = true;
};

} // namespace vandrel
