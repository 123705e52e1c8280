#pragma once

// Whole programs on the benchmark's X display, measured from outside as a
// person meets them: from starting the process to its window's first paint
// that shows rows (the first drawing the program sends into it, as the
// RECORD extension sees it, comes first: the damage the server reports when
// it maps and clears the window comes before the program has drawn
// anything; then the window's pixels are read back at each damage until
// rows of text fill its grid's band), from a key
// sent through the XTEST extension to the window's repaint (its damage
// events, not a poll), and the memory
// of that process alone (its own VmHWM and VmRSS, or ru_maxrss through a
// small launcher for a program run to its end). A box the
// program shows instead ends the whole run with what it said.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vandrel::bench {

/// The X display bench/run started (with a window manager), or empty.
std::string BenchDisplay();

class XWatch;

/// The rows of the window where its grid shows entries, as parts of the
/// height of its inside (a window that fits itself to the screen keeps its
/// proportions): what the first paint must show, and where a key's or a
/// change's answer is looked for. None: the first drawing is the first paint.
struct RowsBand {
    double top = 0;
    double bottom = 0;
};

/// One run of a program with a window titled `title`.
class WindowProgram {
public:
    WindowProgram(std::string program, std::vector<std::string> args, std::string folder,
        std::string title, RowsBand band = {});
    ~WindowProgram();
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    /// Starts the program and waits for the first paint of its window that
    /// shows rows of text in the band (an empty grid is not yet the data);
    /// returns the seconds from the start of the process to that paint.
    double StartToFirstPaint();
    /// The seconds from the start to the first drawing of any kind into
    /// the window, which may show an empty grid.
    double StartToFirstDrawing() const { return m_firstDrawing; }
    /// The size of the main window's inside, in pixels.
    std::pair<int, int> WindowSize() const;
    /// Gives the window the keyboard and waits until it has stopped painting.
    void Focus();
    /// Sends the key (with Control when `control`) and returns the seconds
    /// until the window's repaint has ended (no further paint for a while).
    /// A key that must repaint and does not ends the run; one that need not
    /// (it may find nothing to move) returns 0 then.
    double KeyToPaint(const std::string& key, bool control = false, bool mustPaint = true);
    /// Sends a key (with Control when `control`) and returns at once.
    void SendKey(const std::string& key, bool control = false);
    /// Types lowercase letters and digits.
    void Type(const std::string& text);
    /// Clicks the first button at (x, y) of the window's inside, each a
    /// part of its width and height.
    void Click(double x, double y);
    /// Turns the wheel at (x, y) by `notches`, down the rows when positive.
    void Wheel(double x, double y, int notches);
    /// Runs `act` (which sends input or changes the ledger) and returns the
    /// seconds from its last input sent (or its start, without input)
    /// until the window has shown its answer and settled: its last
    /// paint before the process has painted nothing and used (almost) no
    /// processor for a while. 0 when it painted nothing.
    double ActToSettled(const std::function<void()>& act);
    /// Runs `act` and returns the seconds until the first paint after which
    /// at least `lines` pixel rows of the band differ from before it; -1
    /// when `giveUp` seconds pass first.
    double ActToBandChange(const std::function<void()>& act, int lines, double giveUp = 10);
    /// Waits until the process has used no processor time for a while.
    void WaitIdle(double maxSeconds = 30);
    /// The processor time the process has used, in seconds.
    double CpuSeconds() const;
    /// The process's peak resident memory since it began, in MB.
    double PeakMegabytes() const { return statusMegabytes("VmHWM:"); }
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
    RowsBand m_band;
    double m_firstDrawing = 0;
    std::unique_ptr<XWatch> m_watch;

    [[noreturn]] void fail(const std::string& message);
    std::vector<std::uint8_t> grabBand() const;
    void movePointer(double x, double y);
    void apartFromLastClick();
    std::chrono::steady_clock::time_point m_lastClick;
    /// When the last input was sent: an act's time starts there.
    std::chrono::steady_clock::time_point m_sent;
    /// Drains the paints waiting now; the time of the last, if any.
    bool drainPaints(std::chrono::steady_clock::time_point* last, double wait);
    double statusMegabytes(const char* field) const;
};

/// Whether a band's pixels (32 bits each, `width` to a line) show rows of
/// text: enough lines crossing from light to dark as many times as text does.
bool ShowsRows(const std::vector<std::uint8_t>& image, int width);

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
