#pragma once

#include <functional>

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vandrel {

/// The dynamic property that marks a label a screen reader should speak as
/// an alert each time it is shown (the find bar's message line).
inline constexpr const char* kAnnouncementProperty = "vandrelAnnouncement";

/// The captions of a find bar, in the program's own language.
struct FindBarTexts {
    QString caption; ///< before the text field
    QString next;
    QString previous;
    QString close; ///< the close button's accessible name
};

/// A small bar for finding a text: a caption, the text field, buttons for
/// the next and the previous match, a line for what the search found, and a
/// close button. It searches nothing itself: it asks OnFind, and shows the
/// message it is given. Hidden until opened.
///
/// Enter in the field finds the next match, Shift+Enter the previous one;
/// Escape closes the bar. A screen reader reads it as a tool bar named by
/// its caption.
class TFindBar : public QFrame {
    Q_OBJECT

public:
    explicit TFindBar(const FindBarTexts& texts, QWidget* parent = nullptr);

    /// Shows the bar with its text selected and the keyboard in the field,
    /// the last message cleared.
    void Open();
    /// Hides the bar and raises OnClose.
    void Close();

    QString Text() const;
    /// Shows what the search found (empty: nothing).
    void ShowMessage(const QString& message);
    QString Message() const;

    QLineEdit* TextField() const { return m_field; }

    /// Asked to find the text shown, forward (next) or backward (previous).
    std::function<void(const QString& text, bool forward)> OnFind;
    /// Raised when the bar closes, so the window can give the keyboard back.
    std::function<void()> OnClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Escape closes the bar from its buttons too.
    void keyPressEvent(QKeyEvent* event) override;
    /// Tab and Shift+Tab go round the field and the buttons.
    bool focusNextPrevChild(bool next) override;

private:
    void find(bool forward);

    QLineEdit* m_field;
    QPushButton* m_next;
    QPushButton* m_previous;
    QToolButton* m_close;
    QLabel* m_message;
};

} // namespace vandrel
