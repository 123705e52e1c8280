// Vandrel: one person's running account.

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <latch>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <QDBusConnection>
#include <QScopeGuard>
#include <QSessionManager>
#include <QSocketNotifier>

#include "VandrelResources.h"
#include "app/Accessibility.h"
#include "app/CommandLine.h"
#include "app/StartupWindow.h"
#include "platform/file/SafeFile.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TApplication.h"
#include "report/TForm1.h"
#include "ui/ElasticFormWindow.h"
#include "ui/SessionRecovery.h"
#include "ui/TMainForm.h"
#include "vandrel_version.h"

namespace {

// How long the message loop has to finish a session's end before the
// watchdog writes the pending entry itself and ends the program.
constexpr int kSessionEndMs = 1500;

int g_signalPipe[2] = { -1, -1 }; // wakes the message loop
int g_watchPipe[2] = { -1, -1 }; // wakes the watchdog

void onSessionEnd(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
    n = ::write(g_watchPipe[1], &byte, 1);
    errno = saved;
}

// Waits for a byte on fd for up to `ms` (-1: for ever); true when one came.
bool waitForByte(int fd, int ms)
{
    pollfd p { fd, POLLIN, 0 };
    int rc;
    while ((rc = ::poll(&p, 1, ms)) < 0 && errno == EINTR) { }
    if (rc <= 0) {
        return false;
    }
    char byte = 0;
    return ::read(fd, &byte, 1) == 1;
}

// A log-off or shutdown ends the program with SIGTERM or SIGHUP, a terminal
// with SIGINT: the handler only wakes the message loop, which saves the
// pending entry (or writes it to a recovery file) and ends the loop. A
// watchdog thread ends the program when that takes too long or a second
// signal comes, after writing the entry itself if the loop has not.
void watchSessionEnd(vandrel::TApplication& app, vandrel::TMainForm& form)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0
        || ::pipe2(g_watchPipe, O_CLOEXEC) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&form, notifier] {
        notifier->setEnabled(false);
        form.SessionEnding();
        // Every loop ends, a box's too; no window is asked to close, so
        // nothing more is shown or asked.
        QCoreApplication::exit(0);
    });
    std::thread([session = form.SessionEnd()] {
        waitForByte(g_watchPipe[0], -1);
        waitForByte(g_watchPipe[0], kSessionEndMs);
        session->RecoverNow();
        ::_exit(0);
    }).detach();

    struct sigaction action { };
    action.sa_handler = onSessionEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGHUP, SIGINT }) {
        ::sigaction(signal, &action, nullptr);
    }

    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
        [&form](QSessionManager&) { form.SessionEnding(); });
}

// Work the window's first paint waits for that needs no window, done on
// a thread of its own while the main thread is busy elsewhere. Fontconfig
// reads its configuration and every font folder's cache the first time a
// face is asked for (some milliseconds): read while the application object
// connects to the display. The first control made then asks whether a
// screen reader listens, which waits for the session bus to connect (or to
// fail to, after trying to start one): connected as soon as the
// application object exists, while the main thread loads faces and makes
// the window, the question finds its answer ready. A thread started or
// woken for the bus alone starts too late to help, so the one thread does
// both and looks for the application object every little while between.
class EarlyStart {
public:
    EarlyStart()
        : m_thread([this](const std::stop_token& stop) { run(stop); })
    {
    }

    /// The application object exists: the session bus may be reached.
    void ApplicationMade() { m_application.store(true); }
    /// Before the first face is looked up, which would otherwise read them
    /// all a second time beside the thread.
    void AwaitFaces() { m_faces.wait(); }
    /// Before the application object goes.
    void Finish()
    {
        m_thread.request_stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    void run(const std::stop_token& stop)
    {
        FcInit();
        m_faces.count_down();
        while (!m_application.load()) {
            if (stop.stop_requested()) {
                return;
            }
            std::this_thread::sleep_for(kLookEvery);
        }
        (void)QDBusConnection::sessionBus();
    }

    static constexpr std::chrono::microseconds kLookEvery { 100 };

    std::atomic<bool> m_application = false;
    std::latch m_faces { 1 };
    std::jthread m_thread; // last: it runs as soon as it is made
};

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
    // Qt reads its options wherever they stand, past "--" too: it is given
    // only those the program's own reading left for it.
    std::vector<std::string> qtArguments { argc > 0 ? argv[0] : "vandrel" };
    qtArguments.insert(
        qtArguments.end(), commandLine.qtArguments.begin(), commandLine.qtArguments.end());
    std::vector<char*> qtArgv;
    qtArgv.reserve(qtArguments.size() + 1);
    for (std::string& a : qtArguments) {
        qtArgv.push_back(a.data());
    }
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArguments.size());
    EarlyStart early;
    vandrel::TApplication app(qtArgc, qtArgv.data());
    early.ApplicationMade();
    const auto finishEarly = qScopeGuard([&early] { early.Finish(); });
    // After the application object, whose own factory for Qt's classes
    // would otherwise be asked first.
    vandrel::InstallAccessibility();
    app.SetTitle(QStringLiteral(VANDREL_PRODUCT_NAME));
    app.setApplicationName(QStringLiteral("vandrel"));
    app.setApplicationVersion(QStringLiteral(VANDREL_FILE_VERSION));
    app.setWindowIcon(vandrel::WindowIcon());

    std::unique_ptr<vandrel::TMainForm> mainForm;
    std::unique_ptr<vandrel::TForm1> form1;
    try {
        early.AwaitFaces();
        mainForm = std::make_unique<vandrel::TMainForm>(commandLine.ledgerFile);
        form1 = std::make_unique<vandrel::TForm1>(mainForm->Table1);
        mainForm->SetReportHolder(form1.get());
        // The window takes its opening size and layout before any state:
        // that size is what a restore gives back, and a window system
        // handed a size after the state forgets the state.
        mainForm->ElasticForm1->Showing();
        vandrel::ApplyShowState(*mainForm, commandLine.show);
    } catch (...) {
        // No window has been shown; the error is all the user sees.
        vandrel::ShowStartupError(commandLine);
        return 1;
    }

    // Past the file size limit a save or a recovery file fails and says so,
    // instead of the process ending with the entry.
    vandrel::CatchFileSizeLimit();
    watchSessionEnd(app, *mainForm);
    mainForm->show();
    app.exec();

    form1.reset();
    mainForm.reset();
    return 0;
}
