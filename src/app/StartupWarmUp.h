#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vandrel {

/// Work the first frame waits for, done on one thread of its own beside the
/// display's connection and the making of the window, which would otherwise
/// wait for each in turn: the system's font configuration is read (the
/// first text laid out needs it) and, on an X display, the session bus is
/// connected (the screen-reader bridge asks for it while the first
/// controls are made and waits, which may mean starting the bus).
///
/// Make it before the application object: the thread reads the fonts at
/// once, and waits for ApplicationCreated() to go on to the bus. Join()
/// must come before the application object goes.
class StartupWarmUp {
public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    /// Call once the application object exists: the thread connects to the
    /// session bus on the X platform (the offscreen one of the tests has no
    /// screen-reader bridge, and asks no bus) and ends.
    void ApplicationCreated();
    /// Ends the thread, waiting for a connection under way; safe to call
    /// again.
    void Join();

private:
    enum class Next { Wait, ConnectBus, End };

    void run();
    void tell(Next next);

    std::mutex m_mutex;
    std::condition_variable m_told;
    Next m_next = Next::Wait;
    std::thread m_thread;
};

} // namespace vandrel
