#include "app/StartupWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <QDBusConnection>
#include <QGuiApplication>

namespace vandrel {

std::jthread StartLoadingFontConfiguration()
{
    // Fontconfig keeps one configuration for the process and takes the first
    // one made; Qt then finds it loaded instead of parsing every file again.
    return std::jthread([] { FcInit(); });
}

std::jthread StartConnectingSessionBus()
{
    // The screen-reader bridge that waits for the bus is the X platform's;
    // the offscreen one of the tests has none, and no bus is asked for there.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return {};
    }
    // The bus Qt keeps for the process: the bridge's later request returns
    // this connection, or waits for this attempt to finish, never a second.
    return std::jthread([] { (void)QDBusConnection::sessionBus().isConnected(); });
}

} // namespace vandrel
