// Vandrel: one person's running account.

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <QSessionManager>
#include <QSocketNotifier>

#include "VandrelResources.h"
#include "app/CommandLine.h"
#include "StartupWindow.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TApplication.h"
#include "report/TForm1.h"
#include "ui/TMainForm.h"
#include "vandrel_version.h"

namespace {

int g_signalPipe[2] = { -1, -1 };

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

// A log-off or shutdown ends the program with SIGTERM or SIGHUP; the
// handler only wakes the message loop, which then saves and quits.
void watchSessionEnd(vandrel::TApplication& app, vandrel::TMainForm& form)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, &form, notifier] {
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        form.SessionEnding();
        app.quit();
    });
    struct sigaction action { };
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);

    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
        [&form](QSessionManager&) { form.SessionEnding(); });
}

} // namespace

int main(int argc, char** argv)
{
    // Read before the application object exists: --help and --version need
    // no display.
    const vandrel::CommandLine commandLine = vandrel::ParseCommandLine(
        std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (commandLine.action == vandrel::CommandLine::Action::Exit) {
        std::cout << commandLine.output << std::flush;
        std::cerr << commandLine.error << std::flush;
        return commandLine.exitCode;
    }

    vandrel::TApplication app(argc, argv);
    app.SetTitle(QStringLiteral(VANDREL_PRODUCT_NAME));
    app.setApplicationName(QStringLiteral("vandrel"));
    app.setApplicationVersion(QStringLiteral(VANDREL_FILE_VERSION));
    app.setWindowIcon(vandrel::WindowIcon());

    std::unique_ptr<vandrel::TMainForm> mainForm;
    std::unique_ptr<vandrel::TForm1> form1;
    try {
        mainForm = std::make_unique<vandrel::TMainForm>(commandLine.ledgerFile);
        form1 = std::make_unique<vandrel::TForm1>(mainForm->Table1);
        mainForm->SetReportHolder(form1.get());
        vandrel::ApplyShowState(*mainForm, commandLine.show);
    } catch (...) {
        // No window has been shown; the error is all the user sees.
        vandrel::ShowStartupError(commandLine);
        return 1;
    }

    watchSessionEnd(app, *mainForm);
    mainForm->show();
    app.exec();

    form1.reset();
    mainForm.reset();
    return 0;
}
