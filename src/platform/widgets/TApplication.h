#pragma once

#include <QApplication>
#include <QString>

namespace vandrel {

/// The application object: holds the program's title and shows every error
/// that escapes an event handler in the error box, after which the run goes
/// on.
///
/// The title is only held, never given to Qt as the display name, so that
/// window captions stay exactly as each window sets them.
class TApplication : public QApplication {
    Q_OBJECT

public:
    /// Initialises the application object (Qt's own argument handling).
    TApplication(int& argc, char** argv);

    /// The text of the error boxes' caption.
    QString Title() const { return m_title; }
    void SetTitle(const QString& title);

    /// Delivers event; an exception escaping the receiver (or any handler it
    /// calls) is shown in the error box and the event counts as not handled.
    /// The last resort: the controls' own handlers stop their exceptions
    /// sooner (RunHandler), since Qt's frames in between are not unwound.
    bool notify(QObject* receiver, QEvent* event) override;

    /// The running TApplication, or null when the application object is a
    /// plain one (or none exists).
    static TApplication* Instance();

private:
    QString m_title;
};

} // namespace vandrel
