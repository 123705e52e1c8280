#pragma once

// Whole programs on the benchmark's X display, measured from outside as a
// person meets them: from starting the process to its window's first paint
// (the first drawing the program sends into it, as the RECORD extension
// sees it: the damage the server reports when it maps and clears the
// window comes before the program has drawn anything), from a key
// sent through the XTEST extension to the window's repaint (its damage
// events, not a poll), and the memory
// of that process alone (its own VmHWM and VmRSS, or ru_maxrss through a
// small launcher for a program run to its end). A box the
// program shows instead ends the whole run with what it said.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vandrel::bench {

/// The X display bench/run started (with a window manager), or empty.
std::string BenchDisplay();

class XWatch;

/// One run of a program with a window titled `title`.
class WindowProgram {
public:
    WindowProgram(
        std::string program, std::vector<std::string> args, std::string folder, std::string title);
    ~WindowProgram();
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    /// Starts the program and waits for the first paint of its window;
    /// returns the seconds from the start of the process to that paint.
    double StartToFirstPaint();
    /// Gives the window the keyboard and waits until it has stopped painting.
    void Focus();
    /// Sends the key (with Control when `control`) and returns the seconds
    /// until the window's repaint has ended (no further paint for a while).
    /// A key that must repaint and does not ends the run; one that need not
    /// (it may find nothing to move) returns 0 then.
    double KeyToPaint(const std::string& key, bool control = false, bool mustPaint = true);
    /// Waits until the process has used no processor time for a while.
    void WaitIdle(double maxSeconds = 30);
    /// The process's resident memory now, in MB.
    double ResidentMegabytes() const;
    /// Ends the process (SIGTERM) and returns its peak resident memory in MB
    /// (its own since it began, not what it held between fork and exec).
    double Stop();
    /// Sends the process `signal` and returns the seconds until it ended.
    double EndAfter(int signal);

private:
    std::string m_program;
    std::vector<std::string> m_args;
    std::string m_folder;
    std::string m_title;
    std::string m_log;
    pid_t m_pid = -1;
    unsigned m_mainWindow = 0;
    std::unique_ptr<XWatch> m_watch;

    [[noreturn]] void fail(const std::string& message);
    double statusMegabytes(const char* field) const;
};

/// Result of a program run to its end.
struct ProcessRun {
    double seconds = 0;
    double peakMegabytes = 0;
    int status = -1;
};

/// Runs a program to its end, its standard output to `output` (or nowhere),
/// through the small launcher vandrel_bench_peak, so that its peak memory
/// is its own.
ProcessRun RunProcess(const std::vector<std::string>& args, const std::string& output = {});

} // namespace vandrel::bench
