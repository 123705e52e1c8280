#include "platform/db/ChangeWatcher.h"

#include <sqlite3.h>

#include "platform/db/EDatabaseError.h"

namespace vandrel {

ChangeWatcher::ChangeWatcher(Rows rows)
    : m_rows(std::move(rows))
{
}

void ChangeWatcher::Release()
{
    if (m_holds > 0) {
        --m_holds;
    }
}

bool ChangeWatcher::IsLock(const EDatabaseError& error)
{
    const int primary = error.EngineCode() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool ChangeWatcher::Report(const EDatabaseError& error)
{
    if (m_stopped || IsLock(error)) {
        return false;
    }
    m_stopped = true;
    return true;
}

ChangeWatcher::Look ChangeWatcher::Check(const WatchMoment& moment, int* follow)
{
    // Only between the user's actions, with nothing typed and no box up:
    // the entry being typed and every operation in progress see the rows
    // they began with.
    if (m_holds > 0 || moment.editorOpen || moment.boxUp) {
        return Look::Held;
    }
    if (m_stopped) {
        return Look::Stopped;
    }
    try {
        if (m_rows.followReplaced && m_rows.followReplaced()) {
            return Look::Replaced;
        }
        if (!m_rows.changedElsewhere()) {
            return Look::Unchanged;
        }
        return m_rows.refresh(follow) ? Look::Refreshed : Look::Held;
    } catch (const EDatabaseError& error) {
        if (!Report(error)) {
            return Look::Locked;
        }
        throw;
    }
}

} // namespace vandrel
