/*
 * Runs a list of parts in order, some time at each call, and then a commit. Step calls advance for
 * the part at m_at and moves on when it reports true; a part added with ThenApart may run on its
 * own thread, which hands back its end and its error through m_apartDone and m_apartError under
 * m_mutex. Finishing, an exception and Cancel each set m_over, after which Step does nothing.
 */
#include "platform/db/SteppedWork.h"

#include <algorithm>
#include <utility>

namespace vandrel {

SteppedWork::SteppedWork(WorkKind kind)
    : m_kind(kind)
    , m_began(Clock::now())
{
}

SteppedWork::~SteppedWork()
{
    Cancel();
}

void SteppedWork::Then(Slice slice)
{
    Part part;
    part.slice = std::move(slice);
    m_parts.push_back(std::move(part));
}

void SteppedWork::ThenApart(std::function<void()> run, std::function<void()> interrupt, bool apart)
{
    Part part;
    part.run = std::move(run);
    part.interrupt = std::move(interrupt);
    part.apart = apart;
    m_parts.push_back(std::move(part));
}

void SteppedWork::OnWhole(std::function<void()> commit)
{
    m_commit = std::move(commit);
}

void SteppedWork::startApart(Part& part)
{
    // Set without the lock, as the thread that shares these does not exist yet.
    m_apartDone = false;
    m_apartError = nullptr;
    m_started = true;
    m_thread = std::thread([this, run = part.run] {
        std::exception_ptr error;
        try {
            run();
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(m_mutex);
        m_apartError = error;
        m_apartDone = true;
        m_finished.notify_all();
    });
}

void SteppedWork::joinApart()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_started = false;
}

bool SteppedWork::advance(Clock::duration wait)
{
    Part& part = m_parts[m_at];
    if (part.slice) {
        return part.slice();
    }
    if (!part.apart) {
        part.run();
        return true;
    }
    if (!m_started) {
        startApart(part);
    }
    {
        std::unique_lock lock(m_mutex);
        // The flag is checked even with a wait of zero, so a run that has ended is picked up with
        // no budget left.
        if (!m_finished.wait_for(lock, wait, [this] { return m_apartDone; })) {
            return false;
        }
    }
    joinApart();
    if (m_apartError) {
        std::rethrow_exception(std::exchange(m_apartError, nullptr));
    }
    return true;
}

bool SteppedWork::Step(Clock::duration budget)
{
    if (m_over) {
        return false;
    }
    const Clock::time_point until = Clock::now() + budget;
    try {
        // The time is tested last, so even a zero budget advances once; `continue` goes to that
        // test, not past it.
        do {
            if (m_at < m_parts.size()) {
                const Clock::duration left
                    = std::max(until - Clock::now(), Clock::duration::zero());
                if (!advance(left)) {
                    continue;
                }
                ++m_at;
            }
            if (m_at == m_parts.size()) {
                // Over before the commit: it may begin another work.
                m_over = true;
                if (m_commit) {
                    m_commit();
                }
                return true;
            }
        } while (Clock::now() < until);
    } catch (...) {
        m_over = true;
        throw;
    }
    return false;
}

void SteppedWork::Finish()
{
    while (!m_over) {
        Step(std::chrono::hours(1));
    }
}

void SteppedWork::Cancel()
{
    // The interrupt is called from this thread and may come before the run has begun or after it
    // has ended. Without one, the join waits until the run ends by itself.
    if (m_started && m_at < m_parts.size() && m_parts[m_at].interrupt) {
        m_parts[m_at].interrupt();
    }
    joinApart();
    m_over = true;
}

} // namespace vandrel
