#include "app/StartupWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <QDBusConnection>
#include <QFontDatabase>
#include <QGuiApplication>

namespace vandrel {

StartupWarmUp::StartupWarmUp()
    : m_fonts([this] { loadFonts(); })
    , m_bus([this] { connectBus(); })
{
}

StartupWarmUp::~StartupWarmUp()
{
    Join();
}

void StartupWarmUp::ApplicationCreated()
{
    {
        const std::lock_guard lock(m_mutex);
        m_wantsBus = QGuiApplication::platformName() == QLatin1String("xcb");
    }
    tell(Stage::ApplicationCreated);
}

void StartupWarmUp::Join()
{
    tell(Stage::Ended);
    for (std::thread* t : { &m_fonts, &m_bus }) {
        if (t->joinable()) {
            t->join();
        }
    }
}

void StartupWarmUp::tell(Stage stage)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stage != Stage::BeforeApplication) {
            return;
        }
        m_stage = stage;
    }
    m_told.notify_all();
}

bool StartupWarmUp::awaitApplication()
{
    std::unique_lock lock(m_mutex);
    m_told.wait(lock, [this] { return m_stage != Stage::BeforeApplication; });
    return m_stage == Stage::ApplicationCreated;
}

void StartupWarmUp::loadFonts()
{
    // Fontconfig keeps one configuration for the process and takes the first
    // one made; Qt then finds it loaded instead of parsing every file again.
    FcInit();
    if (awaitApplication()) {
        // Qt's face list is one for the process, made once under its own
        // lock; the window's first face then waits at most for the rest.
        (void)QFontDatabase::families();
    }
}

void StartupWarmUp::connectBus()
{
    if (!awaitApplication()) {
        return;
    }
    bool wanted;
    {
        const std::lock_guard lock(m_mutex);
        wanted = m_wantsBus;
    }
    if (wanted) {
        // The bus Qt keeps for the process: the bridge's later request
        // returns this connection, or waits for this attempt, never a second.
        (void)QDBusConnection::sessionBus().isConnected();
    }
}

} // namespace vandrel
