#include "app/StartupWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <QDBusConnection>
#include <QGuiApplication>

namespace vandrel {

StartupWarmUp::StartupWarmUp()
    : m_thread([this] { run(); })
{
}

StartupWarmUp::~StartupWarmUp()
{
    Join();
}

void StartupWarmUp::ApplicationCreated()
{
    tell(QGuiApplication::platformName() == QLatin1String("xcb") ? Next::ConnectBus : Next::End);
}

void StartupWarmUp::Join()
{
    tell(Next::End);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void StartupWarmUp::tell(Next next)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_next != Next::Wait) {
            return;
        }
        m_next = next;
    }
    m_told.notify_one();
}

void StartupWarmUp::run()
{
    // Fontconfig keeps one configuration for the process and takes the first
    // one made; Qt then finds it loaded instead of parsing every file again.
    FcInit();
    Next next;
    {
        std::unique_lock lock(m_mutex);
        m_told.wait(lock, [this] { return m_next != Next::Wait; });
        next = m_next;
    }
    // The thread already runs when the application object is made: one
    // started then would take longer to begin than the connection takes.
    if (next == Next::ConnectBus) {
        // The bus Qt keeps for the process: the bridge's later request
        // returns this connection, or waits for this attempt, never a second.
        (void)QDBusConnection::sessionBus().isConnected();
    }
}

} // namespace vandrel
