#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vandrel {

/// Work the first frame waits for, done on threads of their own beside the
/// display's connection and the making of the window, which would otherwise
/// wait for each in turn:
/// - the system's font configuration is read, and once the application
///   object exists, Qt's list of installed faces is made from it (the first
///   text laid out needs both);
/// - on an X display, the session bus is connected (the screen-reader
///   bridge asks for it while the first controls are made and waits, which
///   may mean starting the bus).
///
/// Make it before the application object, tell it ApplicationCreated()
/// once that exists, and Join() it before the application object goes.
class StartupWarmUp {
public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    /// Call once the application object exists: the threads go on to what
    /// needs it and end. The bus is connected on the X platform only (the
    /// offscreen one of the tests has no screen-reader bridge).
    void ApplicationCreated();
    /// Ends the threads, waiting for work under way; safe to call again.
    void Join();

private:
    enum class Stage { BeforeApplication, ApplicationCreated, Ended };

    void tell(Stage stage);
    // Waits until told; true when the application object exists.
    bool awaitApplication();
    void loadFonts();
    void connectBus();

    std::mutex m_mutex;
    std::condition_variable m_told;
    Stage m_stage = Stage::BeforeApplication;
    bool m_wantsBus = false;
    // Both run before the application object: one started once it exists
    // would take longer to begin than its work takes.
    std::thread m_fonts;
    std::thread m_bus;
};

} // namespace vandrel
