#include "ui/SessionRecovery.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "ledger/LedgerTable.h"
#include "platform/locale/Errors.h"
#include "platform/widgets/TDBGrid.h"

namespace vandrel {

namespace {

bool pending(const TTable& t)
{
    return t.IsEditing();
}

std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

} // namespace

SessionRecovery::SessionRecovery(LedgerTable& ledger, TDBGrid* grid)
    : m_ledger(&ledger)
    , m_grid(grid)
{
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(ledger.Table1.TableName, ec);
    m_ledgerPath = ec ? ledger.Table1.TableName : absolute.string();
    ledger.Table1.AddObserver(this);
    ledger.Table1.OnCommitting = [this](TTable&) { committing(); };
    ledger.Table1.OnSaved = [this](TTable&) { saved(); };
}

SessionRecovery::~SessionRecovery()
{
    Detach();
}

void SessionRecovery::Detach()
{
    if (m_ledger) {
        m_ledger->Table1.RemoveObserver(this);
        m_ledger->Table1.OnCommitting = nullptr;
        m_ledger->Table1.OnSaved = nullptr;
        m_ledger = nullptr;
        m_grid = nullptr;
    }
}

void SessionRecovery::DataSetEvent(DataEvent event, const TField*)
{
    if (event != DataEvent::UpdateRecord) {
        Refresh();
    }
}

void SessionRecovery::Refresh()
{
    std::optional<RecoveredEntry> entry;
    if (m_ledger && m_ledger->Table1.Active() && pending(m_ledger->Table1)) {
        entry.emplace();
        entry->entry = PresentedEntry(*m_ledger);
        if (m_grid && m_grid->CellEditor() && m_grid->EditorModified()) {
            if (const TField* field = m_grid->SelectedField()) {
                entry->unapplied
                    = field->FieldName() + ": " + m_grid->CellEditor()->text().toStdString();
            }
        }
    }
    const std::lock_guard lock(m_mutex);
    if (entry) {
        m_resolved = false;
        m_written = false;
    }
    m_pending = std::move(entry);
}

std::string SessionRecovery::SaveOrRecover()
{
    Refresh();
    if (!m_ledger || !pending(m_ledger->Table1)) {
        const std::lock_guard lock(m_mutex);
        m_resolved = true;
        return {};
    }
    std::string reason;
    m_saving = true;
    m_committed = false;
    try {
        m_ledger->Table1.Post();
    } catch (const std::exception& e) {
        reason = oneLine(e.what());
    }
    m_saving = false;
    // A commit that failed after its row was written lets go here.
    if (m_commitLock.owns_lock()) {
        m_commitLock.unlock();
    }
    // Saved, even when something after the commit failed: the file has it.
    if (m_committed) {
        return {};
    }
    {
        const std::lock_guard lock(m_mutex);
        if (m_written) {
            return {};
        }
    }
    // Taken again: the failed save applied what it could of the cell's text.
    Refresh();
    const std::lock_guard lock(m_mutex);
    if (m_resolved || !m_pending) {
        return {};
    }
    RecoveredEntry entry = *m_pending;
    entry.reason = reason;
    return write(entry);
}

// Inside the session end's save, its row written and the commit to come:
// from here to the mark RecoverNow waits, and a watchdog that came first
// has written the entry, which the save then must not write too.
void SessionRecovery::committing()
{
    if (!m_saving) {
        return;
    }
    m_commitLock.lock();
    if (m_written) {
        m_commitLock.unlock();
        throw Exception("La entrada ya está en un archivo de recuperación.");
    }
}

void SessionRecovery::saved()
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (!m_commitLock.owns_lock()) {
        lock.lock();
    }
    m_resolved = true;
    m_committed = true;
    m_pending.reset();
    if (m_commitLock.owns_lock()) {
        m_commitLock.unlock();
    }
}

std::string SessionRecovery::RecoverNow()
{
    const std::lock_guard lock(m_mutex);
    if (m_resolved || !m_pending) {
        m_resolved = true;
        return {};
    }
    RecoveredEntry entry = *m_pending;
    entry.reason = kSessionEndedBeforeSave;
    return write(entry);
}

// With the lock held.
std::string SessionRecovery::write(const RecoveredEntry& entry)
{
    m_resolved = true;
    m_written = true;
    try {
        return WriteRecoveryFile(m_ledgerPath, entry, std::time(nullptr));
    } catch (const std::exception& e) {
        // Nowhere beside the ledger to keep it: the session's log gets it.
        const std::string csv = RecoveryCsv(entry);
        std::fprintf(
            stderr, "vandrel: %s\nvandrel: the entry not saved:\n%s", e.what(), csv.c_str());
        std::fflush(stderr);
        return {};
    }
}

} // namespace vandrel
