/*
 * Applies the launcher's show state to a window before it is shown, and turns the exception being
 * handled at start-up into an error box, with a hint when a database error meets a missing ledger.
 */
#include "app/StartupWindow.h"

#include <filesystem>

#include <QWidget>

#include "platform/db/EDatabaseError.h"
#include "platform/widgets/ErrorBox.h"

namespace vandrel {

void ApplyShowState(QWidget& window, ShowState state)
{
    switch (state) {
    case ShowState::Normal:
        break;
    case ShowState::Maximized:
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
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
