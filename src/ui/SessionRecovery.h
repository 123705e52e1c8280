#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "ledger/LedgerRecovery.h"
#include "platform/db/TTable.h"

namespace vandrel {

class LedgerTable;
class TDBGrid;

/// What the end of a session does with the pending entry: saves it, and when
/// that fails writes it whole to a recovery file beside the ledger. It keeps
/// the pending entry ready as a recovery record at every change, so that a
/// second signal or a main thread that cannot finish in time still gets it
/// written, from another thread, without touching the data set.
class SessionRecovery : public DataSetObserver {
public:
    SessionRecovery(LedgerTable& ledger, TDBGrid* grid);
    ~SessionRecovery() override;
    SessionRecovery(const SessionRecovery&) = delete;
    SessionRecovery& operator=(const SessionRecovery&) = delete;

    /// Stops following the data set (its window is going); RecoverNow still works.
    void Detach();

    /// Takes the pending entry as it now is, text still in its cell included.
    /// Main thread.
    void Refresh();

    /// Main thread: saves a pending entry; when the save fails, writes it to
    /// a recovery file with the reason. Returns that file, or "" when nothing
    /// needed one. When not even the recovery file can be written, the
    /// record goes to the standard error stream.
    std::string SaveOrRecover();

    /// Any thread: unless the entry taken last was saved or written already,
    /// writes it to a recovery file now. The commit of the session end's
    /// save and its mark are one step under the lock: this sees the entry
    /// saved, or writes it and the save then writes nothing. Returns the
    /// file or "".
    std::string RecoverNow();

    void DataSetEvent(DataEvent event, const TField* field) override;

private:
    std::string write(const RecoveredEntry& entry);
    void committing();
    void saved();

    LedgerTable* m_ledger;
    TDBGrid* m_grid;
    std::string m_ledgerPath;
    std::mutex m_mutex;
    /// Held by the main thread from inside the session end's save, before
    /// its commit, until the commit is marked or has failed.
    std::unique_lock<std::mutex> m_commitLock { m_mutex, std::defer_lock };
    std::optional<RecoveredEntry> m_pending; ///< none: nothing pending
    bool m_resolved = false; ///< the pending entry was saved or written
    bool m_written = false; ///< the pending entry was written to a recovery file
    bool m_saving = false; ///< main thread: the session end's save is under way
    bool m_committed = false; ///< that save reached the file
};

/// The reason a recovery file gives when the session ended before the save
/// could be tried or finished.
inline constexpr const char* kSessionEndedBeforeSave
    = "La sesión terminó antes de que la entrada pudiera guardarse.";

} // namespace vandrel
