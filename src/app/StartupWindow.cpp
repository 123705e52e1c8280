#include "app/StartupWindow.h"

#include <filesystem>

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/db/EDatabaseError.h"
#include "platform/widgets/ErrorBox.h"

namespace vandrel {

namespace {

// A window manager that reads no state off a window being mapped (evilwm)
// maps it at its normal size and drops the maximised state from it; asked
// once the window is on the screen, it maximises it. Watches the window
// until it is first exposed, asks again if the state is gone by then, and
// ends: a restore by the user later is the user's.
class KeepMaximized : public QObject {
public:
    explicit KeepMaximized(QWidget& window)
        : QObject(&window)
        , m_window(window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Show && m_window.windowHandle()) {
            m_window.windowHandle()->installEventFilter(this);
        } else if (watched == m_window.windowHandle() && event->type() == QEvent::Expose
            && m_window.windowHandle()->isExposed()) {
            m_window.windowHandle()->removeEventFilter(this);
            m_window.removeEventFilter(this);
            // After the window manager's own answer to the mapping, which
            // comes before the exposure but is read with it.
            QTimer::singleShot(0, this, [this] {
                if (!(m_window.windowState() & Qt::WindowMinimized) && !fillsTheScreen()) {
                    // Qt still holds the state the manager dropped: only a
                    // change of it is sent.
                    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMaximized);
                    m_window.setWindowState(m_window.windowState() | Qt::WindowMaximized);
                }
                deleteLater();
            });
        }
        return false;
    }

private:
    // Maximised, the frame covers the screen's free area, up to the
    // manager's rounding to its own size steps.
    bool fillsTheScreen() const
    {
        const QScreen* screen = m_window.screen();
        if (!screen) {
            return true;
        }
        const QSize frame = m_window.frameGeometry().size();
        const QSize area = screen->availableGeometry().size();
        return frame.width() * 10 >= area.width() * 9 && frame.height() * 10 >= area.height() * 9;
    }

    QWidget& m_window;
};

} // namespace

void ApplyShowState(QWidget& window, ShowState state)
{
    switch (state) {
    case ShowState::Normal:
        break;
    case ShowState::Maximized:
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        new KeepMaximized(window);
        break;
    case ShowState::Minimized:
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
        break;
    }
}

void ShowStartupError(const CommandLine& commandLine)
{
    try {
        throw;
    } catch (const EDatabaseError& error) {
        std::error_code ec;
        // A check that itself fails sets ec; the ledger may then exist, so the hint is left out.
        if (std::filesystem::exists(commandLine.ledgerFile, ec) || ec) {
            ShowException(error);
            return;
        }
        ShowErrorBox(QString::fromStdString(
            std::string(error.what()) + "\n" + CreateLedgerHint(commandLine)));
    } catch (...) {
        ShowCurrentException();
    }
}

} // namespace vandrel
