#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace vandrel {

class EDatabaseError;

/// What the side that drives the watcher knows at a look: the facts of the
/// screen the watcher cannot see from here.
struct WatchMoment {
    bool editorOpen = false; ///< text is being typed into a cell
    bool boxUp = false; ///< a message box or another modal window is up
};

/// Follows other programs' changes to a data set's file: between the
/// user's actions, when nothing holds it (an open cell editor, a box, a
/// print run, a pending entry), it has a new file put in place of the one
/// open opened, or else looks whether the file's data version moved since
/// the rows were read and, when it did, has the rows read anew.
///
/// Its error policy: a file locked by another program is asked again at
/// the next look, quietly; any other failure (the table dropped, an I/O
/// error, a damaged page) is thrown once, with the engine's text, for the
/// caller to show, and the watcher then stops until the user's next action
/// (Resume). Anything that is no EDatabaseError (memory running out among
/// them) goes on to the caller untouched, the watcher unchanged.
///
/// It keeps no timer of its own: whoever shows the rows calls Check every
/// kIntervalMs.
class ChangeWatcher {
public:
    static constexpr int kIntervalMs = 100;

    /// What the watcher looks at and asks for.
    struct Rows {
        /// Whether the file changed since the rows were read.
        std::function<bool()> changedElsewhere;
        /// Reads the rows anew, `follow` (a row kept in view, or nullptr)
        /// following its entry; false when a pending entry keeps them.
        std::function<bool(int* follow)> refresh;
        /// When another program put a new file in place of the one open:
        /// opens it and returns true (none: never looked for).
        std::function<bool()> followReplaced;
    };

    enum class Look {
        Held, ///< something holds the rows: not looked
        Stopped, ///< stopped after a failure, until Resume
        Unchanged,
        Locked, ///< another program holds the file: asked again next time
        Refreshed, ///< the rows were read anew: show them
        Replaced, ///< a new file in place of the one open was opened: show it
    };

    explicit ChangeWatcher(Rows rows);

    // --- the data version the rows were read at --------------------------------------
    /// The rows were read at `version` (none: unknown, so read anew next).
    void Seen(std::optional<std::int64_t> version)
    {
        m_seen = version;
        m_quietAt.reset();
    }
    /// The rows are to be read anew at the next look.
    void Forget()
    {
        m_seen.reset();
        m_quietAt.reset();
    }
    /// Whether `now` (none: the file cannot answer now) differs from the
    /// version seen.
    bool Differs(std::optional<std::int64_t> now) const { return now && now != m_seen; }
    /// A look found the version seen while the file's change counter (see
    /// TableStore::ChangeCounter) stood at `counter`.
    void Quiet(std::optional<std::uint32_t> counter) { m_quietAt = counter; }
    /// Whether the change counter still stands where a look found nothing
    /// changed: no commit since, so none to look for. Answered without the
    /// engine, which would hold the file for the question.
    bool StillQuiet(std::optional<std::uint32_t> counter) const
    {
        return counter && m_quietAt == counter;
    }

    // --- looking ----------------------------------------------------------------------
    /// One look, as the policy says: see the class. `follow` as Rows::refresh.
    /// Throws EDatabaseError once for a failure other than a lock.
    Look Check(const WatchMoment& moment, int* follow = nullptr);
    /// While held (calls nest) the watcher does not look: a walk through
    /// the data set (a print run) sees the rows it started with.
    void Hold() { ++m_holds; }
    void Release();
    bool Stopped() const { return m_stopped; }
    /// The user acted: a watcher stopped after a failure looks again.
    void Resume() { m_stopped = false; }
    /// The policy for a failure met between the user's actions elsewhere
    /// (reading on the row list while idle): true when it is to be shown,
    /// once, the watcher then stopped; false for a lock, or while stopped.
    bool Report(const EDatabaseError& error);
    /// Whether the failure is only another program holding the file.
    static bool IsLock(const EDatabaseError& error);

private:
    Rows m_rows;
    std::optional<std::int64_t> m_seen;
    std::optional<std::uint32_t> m_quietAt; ///< the counter at the last look that found nothing
    int m_holds = 0;
    bool m_stopped = false;
};

} // namespace vandrel
