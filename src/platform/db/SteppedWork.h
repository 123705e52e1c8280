#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vandrel {

/// What a data set's long work is doing, for the line that says so.
enum class WorkKind {
    Sort,
    Find,
    Filter,
};

/// A piece of work that may take long (a sort, a find, a change of the
/// filter at millions of entries), run in steps between a caller's events,
/// so that the caller keeps painting and answering keys meanwhile. It is
/// made of parts, done one after the other: a part in slices, each a short
/// read on the caller's thread, called until it says it is whole; or a part
/// apart, run on a thread of its own (on a connection of its own), which
/// the caller's steps only look at. Once every part is whole, the commit
/// runs on the caller's thread, and only then does anything change for
/// whoever shows the rows: a work stopped or failed on the way commits
/// nothing. Keeps no timer of its own: the caller calls Step between its
/// events (the grid's timer does).
class SteppedWork {
public:
    using Clock = std::chrono::steady_clock;
    /// One slice of a part: true once the part is whole.
    using Slice = std::function<bool()>;

    explicit SteppedWork(WorkKind kind);
    /// Stops a part still running apart and waits for it.
    ~SteppedWork();
    SteppedWork(const SteppedWork&) = delete;
    SteppedWork& operator=(const SteppedWork&) = delete;

    WorkKind Kind() const { return m_kind; }

    /// Adds a part done in slices on the caller's thread.
    void Then(Slice slice);
    /// Adds a part run on a thread of its own; `interrupt`, called from the
    /// caller's thread, makes `run` stop soon (throwing or returning). With
    /// `apart` false it runs in the caller's step instead, all at once (a
    /// part too small to be worth a thread).
    void ThenApart(std::function<void()> run, std::function<void()> interrupt, bool apart = true);
    /// What runs once every part is whole.
    void OnWhole(std::function<void()> commit);

    /// Works on for up to `budget` (at least one slice, or one look at a
    /// part apart, waiting for it within the budget). Returns true once the
    /// work is whole and committed. A part's failure is thrown here, the
    /// work then over with nothing committed.
    bool Step(Clock::duration budget);
    /// Works to the end, waiting for a part apart; as Step otherwise.
    void Finish();
    /// Stops the work: a part apart is interrupted and waited for, the
    /// commit never runs.
    void Cancel();
    /// Committed, failed or stopped: nothing more to do.
    bool Over() const { return m_over; }
    /// The time since the work began.
    Clock::duration Elapsed() const { return Clock::now() - m_began; }

private:
    struct Part {
        Slice slice;
        std::function<void()> run;
        std::function<void()> interrupt;
        bool apart = false;
    };

    /// Advances the current part once; true when it is whole. `wait`: how
    /// long a part apart may be waited for.
    bool advance(Clock::duration wait);
    void startApart(Part& part);
    void joinApart();

    WorkKind m_kind;
    Clock::time_point m_began;
    std::vector<Part> m_parts;
    std::size_t m_at = 0;
    std::function<void()> m_commit;
    bool m_over = false;

    /// The part running apart, and what it left.
    std::thread m_thread;
    bool m_started = false;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_apartDone = false;
    std::exception_ptr m_apartError;
};

} // namespace vandrel
