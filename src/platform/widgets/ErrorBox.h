#pragma once

#include <exception>
#include <functional>

#include <QString>

class QWidget;

namespace vandrel {

/// The kinds of message box the program shows.
enum class MessageBoxKind {
    Error, ///< the application's error box: stop icon, OK
    Confirm, ///< a question: OK and Cancel
    Alert, ///< a plain note: OK, no icon, no owner
};

/// One box as it would be shown: what a test hook sees.
struct MessageBoxRequest {
    MessageBoxKind kind = MessageBoxKind::Error;
    QString text;
    QString caption;
};

/// Answers a box in place of the user: true for OK, false for Cancel (the
/// answer is ignored for boxes with OK only).
using MessageBoxHook = std::function<bool(const MessageBoxRequest&)>;

/// Routes every box to hook instead of showing it; an empty hook shows them
/// again. Returns the hook that was in place. Meant for tests.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

/// The text the error box shows for an error's message: the message with a
/// "." appended when it is not empty and the code of its last character is
/// greater than that of "." (so "Falta:" gets one, "Hecho!" or "(x)" not).
QString ErrorBoxText(const QString& message);

/// The caption of the application's boxes: the title of the TApplication,
/// or the application name when no title is set or the application object
/// is a plain one.
QString ApplicationTitle();

/// Shows the error box for message: ErrorBoxText(message), captioned with
/// the application title, stop icon, one OK button, modal for the whole
/// application. Returns when the user has closed it; the window that was
/// active before is active again, with the control that had the keyboard.
/// Ctrl+C in this box and the others copies their caption, text and
/// buttons.
void ShowErrorBox(const QString& message);

/// ShowErrorBox with the exception's message (UTF-8).
void ShowException(const std::exception& error);

/// Shows the error box for the exception being handled; call only inside a
/// catch block. An exception that is not a std::exception gets a generic
/// text.
void ShowCurrentException();

/// Runs a handler that Qt calls (from a signal, an event or an event filter)
/// and shows an exception escaping it in the error box right there. Qt's own
/// frames are not unwound by an exception: what they hold (the copy of a
/// mouse event in QApplication::notify, for one) would leak on its way to
/// TApplication::notify, which stays the last resort for the rest.
void RunHandler(const std::function<void()>& handler);

/// Asks text in a box captioned caption with the buttons "OK" (the default)
/// and "Cancel" and a question icon, modal for the whole application.
/// Returns true for OK; Cancel, Escape and closing the box give false.
bool ConfirmBox(const QString& text, const QString& caption);

/// Shows text in a box captioned caption with one OK button, no icon and no
/// owner window: the other windows stay usable while it is up. Returns when
/// the user has closed it.
void AlertBox(const QString& text, const QString& caption);

} // namespace vandrel
