#pragma once

// Timing helpers shared by the benchmarks.

#include <chrono>

#include <QEvent>
#include <QObject>
#include <QProcess>
#include <QThread>
#include <QWidget>

namespace vandrel::bench {

/// Seconds from `start` until now, on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Notes whether a widget has painted since `painted` was last cleared.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

/// Whether a visible window titled exactly `title` is on the X display.
inline bool WindowShown(const QString& display, const QString& title)
{
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QLatin1Char('^') + title + QLatin1Char('$') });
    search.waitForFinished(2000);
    return search.exitStatus() == QProcess::NormalExit && search.exitCode() == 0;
}

/// Starts `program` in `folder` on the X display and waits until its window
/// titled `title` is shown (or it ends); returns the seconds that took. The
/// process is left running for the caller to look at and end.
inline double StartUntilShown(QProcess& process, const QString& display, const QString& program,
    const QString& folder, const QString& title)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    const auto start = std::chrono::steady_clock::now();
    process.start(program, {});
    process.waitForStarted();
    while (!WindowShown(display, title) && process.state() == QProcess::Running) {
        QThread::msleep(2);
    }
    return SecondsSince(start);
}

} // namespace vandrel::bench
