#include "platform/db/TTable.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "platform/db/EDatabaseError.h"
#include "platform/db/RowSearch.h"
#include "platform/db/TableStore.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

const char* const kReadOnly = "Cannot modify a read-only dataset";
const char* const kOpen = "Cannot perform this operation on an open dataset";
const char* const kEmpty = "Cannot perform this operation on an empty dataset";
const char* const kFieldReadOnly = "Field '%s' cannot be modified";
const char* const kFieldNotFound = "Field '%s' not found";
const char* const kBindNotFound = "%s: Field '%s' not found";
const char* const kBindWrongType = "Field '%s' is not of the expected type";

TDateTime localToday()
{
    // The struct tm counts years from 1900 and months from 0, hence the two corrections below.
    // localtime_r fills the caller's struct and so shares no static one with other threads.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local {};
    localtime_r(&now, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// AutoInc and Integer stand for each other, and so do Currency and Float. A string column must
// have exactly the field's size: a field of 30 characters over a column of 40 makes Open throw.
// Unknown fits nothing.
bool fits(FieldKind field, const ColumnInfo& column, int size)
{
    switch (field) {
    case FieldKind::AutoInc:
    case FieldKind::Integer:
        return column.kind == FieldKind::AutoInc || column.kind == FieldKind::Integer;
    case FieldKind::Date:
        return column.kind == FieldKind::Date;
    case FieldKind::String:
        return column.kind == FieldKind::String && column.size == size;
    case FieldKind::Currency:
    case FieldKind::Float:
        return column.kind == FieldKind::Currency || column.kind == FieldKind::Float;
    case FieldKind::Unknown:
        break;
    }
    return false;
}

} // namespace

TTable::TTable()
    : m_clock(localToday)
    , m_watcher({ [this] { return ChangedElsewhere(); },
          [this](int* follow) { return FollowChange(follow); },
          [this] { return FollowReplacedFile(); } })
{
}

TTable::~TTable()
{
    // Close sends ActiveChanged; with the list emptied first, no observer is called back into a
    // table being destroyed.
    m_observers.clear();
    Close();
}

void TTable::SetFormatSettings(const FormatSettings& fs)
{
    m_formats = fs;
    if (Active()) {
        notify(DataEvent::DataSetChanged);
    }
}

void TTable::SetClock(std::function<TDateTime()> today)
{
    // An empty function brings the system's date back, so Today() always has something to call.
    m_clock = today ? std::move(today) : localToday;
}

TDateTime TTable::Today() const
{
    return m_clock();
}

// --- fields -------------------------------------------------------------------

void TTable::AddField(TField* field)
{
    // The index given below is the field's slot in every record buffer, and buffers are as long as
    // m_fields. A field added while the table is open would have no slot in the buffers already
    // made. Adding the same field again changes nothing, so its index stays.
    if (Active()) {
        throw EDatabaseError(kOpen);
    }
    if (field->m_dataSet == this) {
        return;
    }
    field->m_dataSet = this;
    field->m_index = static_cast<int>(m_fields.size());
    m_fields.push_back(field);
}

TField* TTable::FindField(std::string_view name) const
{
    for (TField* f : m_fields) {
        if (EqualsIgnoringAsciiCase(f->FieldName(), name)) {
            return f;
        }
    }
    return nullptr;
}

TField* TTable::FieldByName(std::string_view name) const
{
    TField* f = FindField(name);
    if (!f) {
        throw EDatabaseError(FormatMessage(kFieldNotFound, { name }));
    }
    return f;
}

// --- open and close ---------------------------------------------------------------

void TTable::Open()
{
    if (Active()) {
        return;
    }
    auto store = std::make_unique<TableStore>(TableName, ReadOnly, TableInFile);
    std::vector<BoundColumn> bound;
    std::vector<FilterField> filterFields;
    for (TField* f : m_fields) {
        if (f->Calculated) {
            continue;
        }
        const ColumnInfo* column = store->FindColumn(f->FieldName());
        if (!column) {
            throw EDatabaseError(FormatMessage(kBindNotFound, { Name, f->FieldName() }));
        }
        if (!fits(f->DataType(), *column, f->Size())) {
            throw EDatabaseError(FormatMessage(kBindWrongType, { f->FieldName() }));
        }
        bound.push_back(
            { column->name, f->DataType(), f->Size(), f->DataType() == FieldKind::AutoInc });
        filterFields.push_back({ f->FieldName(), column->name, f->DataType(), f->Size() });
    }
    store->Bind(std::move(bound));
    // Taken before the rows are read: a commit in between is seen later.
    m_watcher.Seen(store->DataVersion());
    m_filter.Open(std::move(filterFields), filterReading());
    m_store = std::move(store);
    m_blocks = std::make_unique<RowBlocks>(
        emptyBuffer(),
        [this](
            RecordBuffer& record, std::vector<FieldValue>& values) { fillStored(record, values); },
        [this](RecordBuffer& record) { calculate(record); });
    m_rows.Open(*m_store, activeFilter());
    m_history
        = std::make_unique<UndoHistory>(m_store->Connection(), m_store->Path(), m_store->Table());
    m_store->OnWrite = [this](std::int64_t rowId, bool written) {
        m_step.rowId = rowId;
        (written ? m_step.after : m_step.before) = m_history->ReadRow(rowId);
        if (written && OnCommitting) {
            OnCommitting(*this);
        }
    };
    invalidateCache();
    m_modified = false;
    m_insertRow = -1;
    m_machine.Apply(DataSetOperation::Open);
    m_current = rows() == 0 ? -1 : 0;
    loadCurrent();
    m_bof = true;
    m_eof = rows() == 0;
    notify(DataEvent::ActiveChanged);
}

void TTable::Close()
{
    if (!Active()) {
        return;
    }
    CancelWork();
    m_history.reset();
    m_rows.Close();
    m_blocks.reset();
    m_store.reset();
    m_filter.Close();
    invalidateCache();
    m_machine.Apply(DataSetOperation::Close);
    m_modified = false;
    m_current = -1;
    m_currentRowId.reset();
    m_insertRow = -1;
    m_currentBuffer.clear();
    m_editBuffer.clear();
    m_currentStored.clear();
    m_editStored.clear();
    m_changed.clear();
    m_active = nullptr;
    notify(DataEvent::ActiveChanged);
}

bool TTable::CanModify() const
{
    return Active() && !m_store->ReadOnly();
}

// --- state ---------------------------------------------------------------------------

void TTable::requireActive() const
{
    if (!Active()) {
        throw EDatabaseError(EditStateMachine::kClosed);
    }
}

void TTable::requireModify() const
{
    requireActive();
    if (!CanModify()) {
        throw EDatabaseError(kReadOnly);
    }
}

void TTable::settle(DataSetOperation operation)
{
    // An operation of the data set is the user's next action: a watcher
    // stopped by a failure looks again.
    m_watcher.Resume();
    if (m_machine.Require(operation).pending == PendingEntry::Settled) {
        CheckBrowseMode();
    }
    // A write of ours whose row another program's lock kept from its place
    // takes it now, before a position is counted from the rows: else the
    // rows shown would still hold a deleted entry's place, with no entry.
    m_rows.List().Settle();
    followCount();
}

void TTable::enter(DataSetOperation operation)
{
    const bool changed = m_machine.Apply(operation);
    m_active = IsEditing() ? &m_editBuffer : &m_currentBuffer;
    if (changed) {
        notify(DataEvent::StateChanged);
    }
}

void TTable::Edit()
{
    if (m_machine.Require(DataSetOperation::Edit).pending == PendingEntry::Kept) {
        return;
    }
    requireIdle();
    if (rows() == 0) {
        Append();
        return;
    }
    requireModify();
    readWritten();
    m_editBuffer = m_currentBuffer;
    m_editStored = m_currentStored;
    m_modified = false;
    m_changed.assign(m_fields.size(), false);
    enter(DataSetOperation::Edit);
}

void TTable::Insert()
{
    beginNew(false);
}

void TTable::Append()
{
    beginNew(true);
}

void TTable::beginNew(bool append)
{
    requireIdle();
    requireModify();
    settle(DataSetOperation::Insert);
    m_insertRow = append || rows() == 0 ? rows() : m_current;
    m_editBuffer = emptyBuffer();
    m_modified = false;
    m_changed.assign(m_fields.size(), false);
    enter(DataSetOperation::Insert);
    m_bof = false;
    m_eof = false;
    if (OnNewRecord) {
        m_inNewRecord = true;
        try {
            OnNewRecord(*this);
        } catch (...) {
            m_inNewRecord = false;
            Cancel();
            throw;
        }
        m_inNewRecord = false;
    }
    m_modified = false;
    calculate(m_editBuffer);
    notify(DataEvent::DataSetChanged);
}

// Asks the controls to hand over text not yet applied. This can change the edit buffer through
// SetFieldValue, so callers do it before they look at m_modified or collect values.
void TTable::UpdateRecord()
{
    if (IsEditing()) {
        notify(DataEvent::UpdateRecord);
    }
}

void TTable::Post()
{
    m_machine.Require(DataSetOperation::Post);
    UpdateRecord();
    post();
}

void TTable::post()
{
    requireModify();
    // Never into a file that is no longer the ledger: the entry stays
    // pending, and Escape shows the entry as the new file has it.
    if (m_store->Replaced()) {
        throw EDatabaseError("The entry was changed by another program.", m_store->Path(),
            "The ledger file was replaced by another one.");
    }
    std::vector<FieldValue> values;
    std::vector<bool> changed;
    for (TField* f : m_fields) {
        if (!f->Calculated) {
            values.push_back(m_editBuffer[static_cast<std::size_t>(f->Index())]);
            changed.push_back(m_changed[static_cast<std::size_t>(f->Index())]);
        }
    }
    m_step = {};
    const bool inserted = State() == DataSetState::Insert;
    std::int64_t rowId = 0;
    if (inserted) {
        std::vector<FieldValue> stored;
        rowId = m_store->InsertRow(values, &stored);
        // The numbers the insert gave show even when another program takes
        // the file before the new row can be read back.
        std::size_t at = 0;
        for (TField* f : m_fields) {
            if (f->Calculated) {
                continue;
            }
            if (f->DataType() == FieldKind::AutoInc && at < stored.size()) {
                m_editBuffer[static_cast<std::size_t>(f->Index())] = stored[at];
            }
            ++at;
        }
    } else {
        if (!m_currentRowId) {
            throw ERecordDeleted("Record/key deleted.\nFile: " + m_store->Path());
        }
        rowId = *m_currentRowId;
        m_store->UpdateRow(rowId, m_editStored, values, changed);
    }
    if (OnSaved) {
        OnSaved(*this);
    }
    // Saved: from here on nothing may say otherwise, or the entry would
    // stay pending and be saved twice.
    m_history->Record(std::move(m_step));
    const int from = m_current;
    const int count = rows();
    bool placed = true;
    try {
        placed = placeSavedRow(rowId, inserted);
    } catch (const EDatabaseError&) {
        placed = false;
    }
    m_modified = false;
    m_insertRow = -1;
    enter(DataSetOperation::Post);
    // An entry saved where it stood, no other row moved: only its own row
    // is read again; the rows around it are still what they were.
    const bool kept
        = placed && !inserted && m_current == from && rows() == count && rereadSaved(rowId);
    if (!kept) {
        invalidateCache();
        loadWritten(placed, rowId, &m_editBuffer);
    }
    notify(DataEvent::DataSetChanged);
}

bool TTable::rereadSaved(std::int64_t rowId)
{
    if (m_current < 0 || !m_blocks->Holds(m_current)) {
        return false;
    }
    std::vector<FieldValue> values;
    StoredRow stored;
    try {
        if (!m_store->FetchRow(rowId, values, &stored)) {
            return false;
        }
    } catch (const EDatabaseError&) {
        // Taken by another program meanwhile: read the long way, which
        // shows what was saved until the file lets go.
        return false;
    }
    RecordBuffer buffer = emptyBuffer();
    fillStored(buffer, values);
    calculate(buffer);
    // Only where the kept block has this row: a block read since another
    // program moved the rows may hold another there.
    if (!m_blocks->ReplaceRow(m_current, rowId, buffer, stored)) {
        return false;
    }
    m_currentStored = std::move(stored);
    m_currentBuffer = std::move(buffer);
    m_currentRowId = rowId;
    m_currentUnread = false;
    return true;
}

void TTable::loadWritten(
    bool placed, std::optional<std::int64_t> rowId, const RecordBuffer* written)
{
    if (placed) {
        try {
            loadCurrent();
            // Unless another program removed the saved row between the save
            // and this reading: its place would show empty, with no number.
            if (!written || !rowId || m_currentRowId != rowId || !m_currentStored.empty()) {
                return;
            }
        } catch (const EDatabaseError&) {
        }
    }
    // Another program took the file between the write and the reading of
    // its rows: they are read anew once it lets go, as another program's
    // change is, the written entry current again.
    m_watcher.Forget();
    m_rows.ReadAnew();
    invalidateCache();
    m_current = rows() == 0 ? -1 : std::clamp(m_current, 0, rows() - 1);
    // What was saved shows meanwhile, a new entry under the number the
    // engine gave it; it is read before it is changed or deleted again.
    m_currentBuffer = written ? *written : emptyBuffer();
    if (written && rowId) {
        for (TField* f : m_fields) {
            const ColumnInfo* column
                = f->Calculated ? nullptr : m_store->FindColumn(f->FieldName());
            auto& value = m_currentBuffer[static_cast<std::size_t>(f->Index())];
            if (column && column->rowIdAlias && std::holds_alternative<std::monostate>(value)) {
                value = *rowId;
            }
        }
    }
    m_currentStored.clear();
    m_currentRowId = rowId;
    m_currentUnread = true;
    try {
        calculate(m_currentBuffer);
    } catch (const EDatabaseError&) {
    }
    if (!IsEditing()) {
        m_active = &m_currentBuffer;
    }
}

// Reads the current entry from the file if it is only shown from memory since a write. A failed
// read throws from here, before Edit changes the state or Delete touches the file. The position is
// looked up by rowid first, as the list may have been read anew.
void TTable::readWritten()
{
    if (!m_currentUnread) {
        return;
    }
    // Changed or deleted only as it is stored, where it now stands.
    if (m_currentRowId) {
        if (const int at = m_rows.IndexOf(*m_currentRowId); at >= 0) {
            m_current = at;
        }
    }
    loadCurrent();
}

void TTable::Cancel()
{
    if (m_machine.Require(DataSetOperation::Cancel).pending == PendingEntry::None) {
        // Nothing pending: the current entry is shown as the file now holds it.
        if (m_current >= 0) {
            rereadCurrent();
            notify(DataEvent::RecordChanged);
        }
        return;
    }
    const bool wasInsert = State() == DataSetState::Insert;
    m_modified = false;
    m_insertRow = -1;
    m_editBuffer.clear();
    enter(DataSetOperation::Cancel);
    if (wasInsert) {
        m_current = rows() == 0 ? -1 : std::min(m_current, rows() - 1);
        loadCurrent();
    } else {
        rereadCurrent();
    }
    notify(DataEvent::DataSetChanged);
}

void TTable::Delete()
{
    m_machine.Require(DataSetOperation::Delete);
    if (State() == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (rows() == 0) {
        throw EDatabaseError(kEmpty);
    }
    requireIdle();
    requireModify();
    if (m_store->Replaced()) {
        throw EDatabaseError("The entry was changed by another program.", m_store->Path(),
            "The ledger file was replaced by another one.");
    }
    completeRowIds();
    readWritten();
    m_step = {};
    try {
        if (!m_currentRowId) {
            throw ERecordDeleted("Record/key deleted.\nFile: " + m_store->Path());
        }
        m_store->DeleteRow(*m_currentRowId, m_currentStored);
        m_history->Record(std::move(m_step));
    } catch (const ERecordDeleted&) {
        // Gone already: the row leaves the grid, so the box shows once.
        dropCurrentRow();
        throw;
    } catch (const EDatabaseError&) {
        // Changed elsewhere, or locked: the rows read next come from the file.
        invalidateCache();
        throw;
    }
    dropCurrentRow();
}

void TTable::dropCurrentRow()
{
    bool placed = true;
    try {
        m_rows.PlaceDeleted(m_current, m_currentRowId);
    } catch (const EDatabaseError&) {
        placed = false;
    }
    invalidateCache();
    m_modified = false;
    enter(DataSetOperation::Delete);
    m_current = rows() == 0 ? -1 : std::min(m_current, rows() - 1);
    loadWritten(placed, std::nullopt);
    m_bof = m_current <= 0;
    m_eof = rows() == 0;
    notify(DataEvent::DataSetChanged);
}

void TTable::CheckBrowseMode()
{
    requireActive();
    if (!IsEditing()) {
        return;
    }
    // Text still in a cell editor counts as a change of the entry; the
    // controls are asked once, not again by the save.
    UpdateRecord();
    if (m_modified) {
        post();
    } else {
        Cancel();
    }
}

// --- moving ------------------------------------------------------------------------------

void TTable::moveTo(int index)
{
    index = std::clamp(index, rows() == 0 ? -1 : 0, rows() - 1);
    if (index >= 0 && !reachRow(index)) {
        // Fewer rows than counted: another program removed some meanwhile.
        index = rows() - 1;
    }
    const bool moved = index != m_current;
    m_current = index;
    if (moved) {
        loadCurrent();
        // Reading it may have made the list whole and shorter.
        followCount();
        notify(DataEvent::Scrolled);
    }
    if (m_rows.CountUnshown()) {
        notify(DataEvent::DataSetChanged);
    }
}

void TTable::First()
{
    settle(DataSetOperation::Move);
    moveTo(0);
    m_bof = true;
    m_eof = rows() == 0;
}

void TTable::Last()
{
    settle(DataSetOperation::Move);
    moveTo(rows() - 1);
    m_eof = true;
    m_bof = rows() == 0;
}

void TTable::Next()
{
    MoveBy(1);
}

void TTable::Prior()
{
    MoveBy(-1);
}

int TTable::MoveBy(int distance)
{
    settle(DataSetOperation::Move);
    if (rows() == 0) {
        m_bof = m_eof = true;
        return 0;
    }
    const int last = rows() - 1;
    const long long wanted = static_cast<long long>(m_current) + distance;
    const int target = static_cast<int>(std::clamp<long long>(wanted, 0, last));
    const int from = m_current;
    moveTo(target);
    const int moved = m_current - from;
    m_eof = distance > 0 && moved < distance;
    m_bof = distance < 0 && moved > distance;
    return moved;
}

int TTable::RecNo() const
{
    if (!Active() || State() == DataSetState::Insert || m_current < 0) {
        return -1;
    }
    return m_current + 1;
}

void TTable::SetRecNo(int recNo)
{
    settle(DataSetOperation::Move);
    moveTo(recNo - 1);
    m_bof = m_eof = false;
}

// Counts saved entries only; RowCount adds the row of an entry being inserted.
int TTable::RecordCount() const
{
    return Active() ? rows() : 0;
}

// --- the row list ------------------------------------------------------------------------------

bool TTable::reachRow(int index)
{
    const bool reached = m_rows.Reach(index);
    followCount();
    return reached;
}

void TTable::completeRowIds()
{
    m_rows.Finish();
    followCount();
}

void TTable::followCount()
{
    if (!m_rows.TakeCountMove()) {
        return;
    }
    // Another program added or removed entries since the count, or the
    // count was the rowids' span: the rows now follow the list, and the
    // controls are told at the next move or step.
    invalidateCache();
    if (m_current < 0 || IsEditing()) {
        return;
    }
    // The last screens were placed from the end: the entry keeps its place
    // among its neighbours, which now has another number.
    const int found
        = m_currentRowId && m_rows.List().Complete() ? m_rows.IndexOf(*m_currentRowId) : -1;
    const int at = found >= 0 ? found : std::min(m_current, rows() - 1);
    if (at != m_current || found < 0) {
        m_current = at;
        loadCurrent();
    }
}

bool TTable::ContinueRowList(int count, int* follow)
{
    if (!Active()) {
        return true;
    }
    if (!m_rows.List().Complete()) {
        m_rows.Continue(std::max(count, 1));
        followCount();
    } else if (m_rows.Checking() && m_machine.Allows(DataSetOperation::Refresh) && !Working()
        && m_rows.ContinueCheck(std::clamp(count, 1, kCheckStep))) {
        takeCheck(follow);
    }
    if (m_rows.CountUnshown()) {
        notify(DataEvent::DataSetChanged);
    }
    // A check a pending entry holds waits for the next call.
    return m_rows.List().Complete()
        && (!m_rows.Checking() || !m_machine.Allows(DataSetOperation::Refresh));
}

void TTable::takeCheck(int* follow)
{
    bool changed = false;
    const int current = m_rows.TakeCheck(currentRowIdKept(), m_current, follow, &changed);
    if (changed) {
        presentRows(current);
    }
}

std::optional<std::int64_t> TTable::currentRowIdKept() const
{
    if (m_current < 0) {
        return std::nullopt;
    }
    return m_currentRowId;
}

void TTable::presentRows(int current, const std::optional<std::int64_t>* seen)
{
    invalidateCache();
    m_current = current;
    // Seen only once shown: when the current entry cannot be read now, the
    // next look reads the rows again.
    if (seen) {
        m_watcher.Forget();
    }
    loadCurrent();
    if (seen) {
        m_watcher.Seen(*seen);
    }
    m_bof = m_current <= 0;
    m_eof = rows() == 0;
    notify(DataEvent::DataSetChanged);
}

// --- other programs' changes ------------------------------------------------------------------

bool TTable::FollowReplacedFile()
{
    if (!Active() || State() != DataSetState::Browse || !m_store->Replaced()) {
        return false;
    }
    // A file that is no table leaves the data set on the one it has, its
    // saves refused, until the name holds a ledger again.
    {
        // Opened to be refused if it is no table; closed at once.
        const TableStore probe(TableName, ReadOnly, TableInFile);
    }
    const std::optional<std::int64_t> currentId = m_currentRowId;
    const TField* sortField = m_rows.SortField();
    const bool descending = m_rows.Descending();
    Close();
    Open();
    if (sortField) {
        SetSort(sortField, descending);
    }
    if (currentId && m_rows.Complete()) {
        if (const int at = m_rows.IndexOf(*currentId); at >= 0) {
            MoveToRow(at);
        }
    }
    return true;
}

bool TTable::ChangedElsewhere()
{
    if (!Active()) {
        return false;
    }
    // A look every tenth of a second that took the file's read lock would
    // now and then meet the commit of a writer that does not wait, which
    // fails then: nothing is asked of the engine while nothing was
    // committed.
    const std::optional<std::uint32_t> counter = m_store->ChangeCounter();
    if (m_watcher.StillQuiet(counter)) {
        return false;
    }
    const std::optional<std::int64_t> version = m_store->DataVersion();
    if (m_watcher.Differs(version)) {
        return true;
    }
    if (version) {
        m_watcher.Quiet(counter);
    }
    return false;
}

bool TTable::RefreshRows(int* follow)
{
    requireActive();
    // Work under way sees the rows it began with; the change shows after.
    if (!m_machine.Allows(DataSetOperation::Refresh) || Working()) {
        return false;
    }
    const std::optional<std::int64_t> currentId = currentRowIdKept();
    const std::optional<std::int64_t> version = m_store->DataVersion();
    presentRows(m_rows.ListAnewKeeping(activeFilter(), currentId, m_current, follow), &version);
    return true;
}

bool TTable::FollowChange(int* follow)
{
    requireActive();
    if (!m_machine.Allows(DataSetOperation::Refresh) || Working()) {
        return false;
    }
    const std::optional<std::int64_t> version = m_store->DataVersion();
    if (!m_rows.Order().Natural() && StepListings) {
        // Sorted anew between events; a commit meanwhile is seen after,
        // as the version is taken before the rows are read.
        auto work = std::make_unique<SteppedWork>(WorkKind::Sort);
        m_rows.ListInSteps(*work, activeFilter(), m_rows.Order(), m_pace.stepRows);
        work->OnWhole([this, version] {
            presentRows(m_rows.TakeListing(currentRowIdKept(), m_current), &version);
        });
        startWork(std::move(work), true);
        return true;
    }
    if (!m_rows.BeginCheck(activeFilter())) {
        return RefreshRows(follow);
    }
    // The rows shown read what the file holds now, each where it stood (a
    // row gone reads empty); which rows there are, and where, the check
    // tells once it is whole.
    invalidateCache();
    m_watcher.Forget();
    loadCurrent();
    m_watcher.Seen(version);
    notify(DataEvent::DataSetChanged);
    return true;
}

// --- filter ------------------------------------------------------------------------------------

FilterContext TTable::filterReading() const
{
    FilterContext reading;
    reading.formats = m_formats;
    reading.currentYear = DecodeDate(Today()).year;
    return reading;
}

const FilterClause* TTable::activeFilter() const
{
    return m_filter.Active();
}

// Starts again at the first entry of a list just replaced. The cache is forgotten before
// loadCurrent, which would otherwise fetch a row of the old list from it.
void TTable::presentListed()
{
    invalidateCache();
    m_current = rows() == 0 ? -1 : 0;
    loadCurrent();
    m_bof = true;
    m_eof = rows() == 0;
    notify(DataEvent::DataSetChanged);
    notify(DataEvent::Scrolled);
}

// A saved entry that no longer passes the filter leaves the rows shown;
// the entry after it, or else the one before, becomes current.
bool TTable::placeSavedRow(std::int64_t rowId, bool inserted)
{
    bool passes = true;
    if (const FilterClause* filter = activeFilter()) {
        passes = m_store->RowPasses(rowId, *filter);
    }
    const std::optional<int> at = m_rows.PlaceSaved(rowId, m_current, inserted, passes);
    const int last = rows() - 1;
    m_current = at ? *at : last < 0 ? -1 : std::clamp(inserted ? m_insertRow : m_current, 0, last);
    // Not listed as another program removed it at once, not as the filter
    // hides it: what was saved shows until the rows are read anew.
    std::vector<FieldValue> values;
    return at || m_store->FetchRow(rowId, values);
}

void TTable::SetFilter(std::string_view text)
{
    setFilter(text, {});
}

void TTable::SetFilter(std::string_view text, const std::vector<TDateTime>& dates)
{
    std::vector<std::string> days;
    days.reserve(dates.size());
    for (const TDateTime day : dates) {
        days.push_back(ToIsoDate(day));
    }
    setFilter(text, std::move(days));
}

void TTable::setFilter(std::string_view text, std::vector<std::string> dates)
{
    if (!Active()) {
        m_filter.HoldText(text, std::move(dates));
        return;
    }
    settle(DataSetOperation::Move);
    applyFilter(m_filter.ForText(text, std::move(dates), filterReading()));
}

void TTable::SetFilterOptions(TFilterOptions options)
{
    m_filter.HoldOptions(options);
    if (!Active()) {
        return;
    }
    settle(DataSetOperation::Move);
    applyFilter(m_filter.ForOptions(filterReading()));
}

void TTable::SetFiltered(bool on)
{
    if (!Active()) {
        m_filter.HoldFiltered(on);
        return;
    }
    settle(DataSetOperation::Move);
    applyFilter(m_filter.ForFiltered(on));
}

void TTable::applyFilter(FilterChange change)
{
    const FilterClause* passing = m_filter.Passing(change);
    if (change.relist && (passing || !m_rows.Order().Natural() || !change.firstScreens)) {
        // A scan of the rows: listed in steps, the filter taken only once
        // they are whole, so that a work stopped leaves the old one.
        CancelWork();
        auto work = std::make_unique<SteppedWork>(WorkKind::Filter);
        m_rows.ListInSteps(*work, passing, m_rows.Order(), m_pace.stepRows);
        work->OnWhole([this, change = std::move(change)]() mutable {
            m_rows.TakeListing(m_rows.SortField());
            m_filter.Take(std::move(change));
            presentListed();
        });
        startWork(std::move(work), StepListings);
        return;
    }
    // Listed or checked before anything changes: a refusal leaves all as it was.
    const bool relist = change.relist;
    if (relist) {
        m_rows.ListAnew(m_filter.Passing(change), change.firstScreens);
    } else if (change.remade && change.engine) {
        m_store->CheckFilter(*change.engine);
    }
    const bool toFirst = change.toFirst;
    m_filter.Take(std::move(change));
    if (relist) {
        presentListed();
    } else if (toFirst) {
        First();
    }
}

// --- rows as the grid shows them ---------------------------------------------------------------

int TTable::RowCount() const
{
    return RecordCount() + (State() == DataSetState::Insert ? 1 : 0);
}

int TTable::CurrentRow() const
{
    if (State() == DataSetState::Insert) {
        return m_insertRow;
    }
    return m_current;
}

int TTable::InsertRow() const
{
    return State() == DataSetState::Insert ? m_insertRow : -1;
}

void TTable::MoveToRow(int row)
{
    requireActive();
    if (State() == DataSetState::Insert) {
        if (row == m_insertRow) {
            return;
        }
        // Rows below a new entry stand one lower than their stored index;
        // saving the new entry puts it last, so the index stays right.
        row = row > m_insertRow ? row - 1 : row;
    }
    // In a sorted order the saved entry takes a new place, and the rows
    // between shift: the entry asked for is found again after the save.
    const std::optional<std::int64_t> anchor = m_rows.Anchor(row);
    settle(DataSetOperation::Move);
    row = m_rows.Follow(anchor, row);
    moveTo(row);
    m_bof = m_eof = false;
}

void TTable::ReadRow(int row, const std::function<void()>& read)
{
    requireActive();
    if (row < 0 || row >= RowCount()) {
        throw EDatabaseError("Row out of range");
    }
    const RecordBuffer* saved = m_active;
    if (row == CurrentRow() && IsEditing()) {
        m_active = &m_editBuffer;
    } else if (row == CurrentRow()) {
        m_active = &m_currentBuffer;
    } else {
        int index = row;
        if (State() == DataSetState::Insert && row > m_insertRow) {
            --index;
        }
        // Computed when its block was read: a row painted again costs nothing.
        m_active = &storedRow(index);
    }
    try {
        read();
    } catch (...) {
        m_active = saved;
        throw;
    }
    m_active = saved;
}

// --- buffers
// --------------------------------------------------------------------------------------

RecordBuffer TTable::emptyBuffer() const
{
    return RecordBuffer(m_fields.size());
}

// Moves the values out of `values`, which must hold one for each field that is not calculated, in
// the bound order. The slots of calculated fields are left as they are.
void TTable::fillStored(RecordBuffer& buffer, std::vector<FieldValue>& values) const
{
    std::size_t v = 0;
    for (TField* f : m_fields) {
        if (!f->Calculated) {
            buffer[static_cast<std::size_t>(f->Index())] = std::move(values[v++]);
        }
    }
}

void TTable::invalidateCache()
{
    if (m_blocks) {
        m_blocks->Forget();
    }
}

const RecordBuffer& TTable::storedRow(
    int index, StoredRow* asStored, std::optional<std::int64_t>* rowId)
{
    if (!m_blocks->Holds(index)) {
        // Listed first, both ends of the block: a count that turns out
        // otherwise on the way is taken in before the block is read.
        const int first = RowBlocks::FirstOf(index);
        reachRow(first);
        reachRow(std::min(first + RowBlocks::kBlockRows, rows()) - 1);
    }
    const RowBlocks::Row row = m_blocks->Read(*m_store, m_rows.List(), index);
    if (asStored) {
        *asStored = row.stored;
    }
    if (rowId) {
        *rowId = row.rowId;
    }
    return row.record;
}

void TTable::rereadCurrent()
{
    if (m_current < 0 || !m_currentRowId) {
        return;
    }
    std::vector<FieldValue> values;
    StoredRow stored;
    try {
        if (!m_store->FetchRow(*m_currentRowId, values, &stored)) {
            return;
        }
    } catch (const EDatabaseError&) {
        // Another program holds the file locked: what was read before stays
        // on show, and the next save still compares against it.
        return;
    }
    RecordBuffer buffer = emptyBuffer();
    fillStored(buffer, values);
    calculate(buffer);
    if (!m_blocks->ReplaceRow(m_current, *m_currentRowId, buffer, stored)) {
        // The kept block has another row there now: read when next wanted.
        invalidateCache();
    }
    m_currentStored = std::move(stored);
    m_currentUnread = false;
    m_currentBuffer = std::move(buffer);
    m_active = &m_currentBuffer;
}

void TTable::loadCurrent()
{
    if (m_current < 0 || rows() == 0) {
        m_currentBuffer = emptyBuffer();
        m_currentStored.clear();
        m_currentRowId.reset();
    } else {
        const int index = m_current;
        std::optional<std::int64_t> rowId;
        StoredRow stored;
        const RecordBuffer& record = storedRow(index, &stored, &rowId);
        if (m_current != index) {
            // Listing on to read it moved the count, and the entry was found
            // again, and read, where it stands now: `index` is another's.
            return;
        }
        m_currentBuffer = record;
        m_currentStored = std::move(stored);
        m_currentRowId = rowId;
    }
    m_currentUnread = false;
    if (!IsEditing()) {
        m_active = &m_currentBuffer;
    }
}

void TTable::calculate(RecordBuffer& buffer)
{
    for (TField* f : m_fields) {
        if (f->Calculated) {
            buffer[static_cast<std::size_t>(f->Index())] = FieldValue {};
        }
    }
    if (!OnCalcFields) {
        return;
    }
    const RecordBuffer* saved = m_active;
    m_machine.Apply(DataSetOperation::BeginCalc);
    m_active = &buffer;
    m_calcBuffer = &buffer;
    try {
        OnCalcFields(*this);
    } catch (...) {
        m_machine.Apply(DataSetOperation::EndCalc);
        m_active = saved;
        m_calcBuffer = nullptr;
        throw;
    }
    m_machine.Apply(DataSetOperation::EndCalc);
    m_active = saved;
    m_calcBuffer = nullptr;
}

// --- field access
// ------------------------------------------------------------------------------------

const FieldValue& TTable::ActiveValue(const TField& field) const
{
    static const FieldValue null;
    // A closed table has no active buffer, an unbound field has index -1, and a cleared buffer has
    // no slots; each of these reads as null instead of reaching outside the vector.
    if (!m_active || field.Index() < 0
        || static_cast<std::size_t>(field.Index()) >= m_active->size()) {
        return null;
    }
    return (*m_active)[static_cast<std::size_t>(field.Index())];
}

void TTable::SetFieldValue(TField& field, FieldValue value)
{
    m_machine.Require(DataSetOperation::SetField);
    const auto index = static_cast<std::size_t>(field.Index());
    if (State() == DataSetState::CalcFields) {
        if (!field.Calculated) {
            throw EDatabaseError(FormatMessage(kFieldReadOnly, { field.FieldName() }));
        }
        (*m_calcBuffer)[index] = std::move(value);
        return;
    }
    if (field.Calculated) {
        m_editBuffer[index] = std::move(value);
        notify(DataEvent::RecordChanged, &field);
        return;
    }
    requireModify();
    if (field.ReadOnly) {
        throw EDatabaseError(FormatMessage(kFieldReadOnly, { field.FieldName() }));
    }
    FieldValue old = std::move(m_editBuffer[index]);
    m_editBuffer[index] = std::move(value);
    if (field.OnValidate) {
        try {
            field.OnValidate(field);
        } catch (...) {
            m_editBuffer[index] = std::move(old);
            throw;
        }
    }
    if (!m_inNewRecord) {
        m_modified = true;
        m_changed[index] = true;
    }
    if (AutoCalcFields) {
        calculate(m_editBuffer);
    }
    notify(DataEvent::RecordChanged, &field);
}

// --- sorting
// ------------------------------------------------------------------------------------------

void TTable::SetSort(const TField* field, bool descending)
{
    sort(field, descending, false);
}

void TTable::BeginSort(const TField* field, bool descending)
{
    sort(field, descending, true);
}

void TTable::sort(const TField* field, bool descending, bool inSteps)
{
    requireActive();
    const RowOrder order
        = field ? RowSet::OrderOf(*field, descending, m_filter.Fields()) : RowOrder {};
    CancelWork();
    settle(DataSetOperation::Move);
    auto work = std::make_unique<SteppedWork>(WorkKind::Sort);
    m_rows.ListInSteps(*work, activeFilter(), order, m_pace.stepRows);
    work->OnWhole([this, field] {
        // The entry current when the order is whole stays current, the
        // one moved to meanwhile among them.
        const std::optional<std::int64_t> current = currentRowIdKept();
        m_rows.TakeListing(field);
        const int at = current ? m_rows.IndexOf(*current) : -1;
        presentRows(rows() == 0 ? -1 : std::max(at, 0));
        notify(DataEvent::Scrolled);
    });
    startWork(std::move(work), inSteps);
}

// --- work in steps
// ------------------------------------------------------------------------------------

void TTable::requireIdle() const
{
    if (Working()) {
        throw EDatabaseError(kBusy);
    }
}

void TTable::startWork(std::unique_ptr<SteppedWork> work, bool inSteps)
{
    m_work = std::move(work);
    if (stepWork(!inSteps)) {
        return;
    }
    m_workTold = true;
    notify(DataEvent::WorkChanged);
}

bool TTable::stepWork(bool toEnd)
{
    try {
        if (toEnd) {
            m_work->Finish();
        } else {
            m_work->Step(std::chrono::milliseconds(m_pace.budgetMs));
        }
        // Listing on for a find may have made the count other than it was.
        followCount();
    } catch (...) {
        endWork(false);
        throw;
    }
    if (m_work->Over()) {
        endWork(true);
        return true;
    }
    return false;
}

bool TTable::ContinueWork()
{
    // Whole, a work may have begun the one to follow it.
    if (Working()) {
        stepWork(false);
    }
    return !Working();
}

void TTable::FinishWork()
{
    while (!ContinueWork()) { }
}

void TTable::CancelWork()
{
    if (!m_work) {
        return;
    }
    m_work->Cancel();
    endWork(false);
}

void TTable::endWork(bool whole)
{
    std::function<void(bool)> then = std::exchange(m_then, nullptr);
    std::unique_ptr<SteppedWork> work = std::move(m_work);
    std::function<void()> dropped = std::move(m_workDropped);
    m_workDropped = nullptr;
    m_rows.DropListing();
    work.reset();
    const bool told = std::exchange(m_workTold, false);
    if (dropped) {
        dropped();
    }
    if (told) {
        notify(DataEvent::WorkChanged);
    }
    if (m_rows.CountUnshown()) {
        notify(DataEvent::DataSetChanged);
    }
    if (then) {
        then(whole);
    }
}

// --- undo
// ---------------------------------------------------------------------------------------------

bool TTable::CanUndo() const
{
    return m_history && m_history->CanUndo();
}

bool TTable::CanRedo() const
{
    return m_history && m_history->CanRedo();
}

void TTable::Undo()
{
    applyHistory(true);
}

void TTable::Redo()
{
    applyHistory(false);
}

void TTable::applyHistory(bool back)
{
    m_machine.Require(DataSetOperation::Undo);
    requireIdle();
    requireModify();
    const UndoStep step = back ? m_history->Undo() : m_history->Redo();
    // Written: the rows show it even when the file cannot be read right now.
    const bool exists = (back ? step.before : step.after).has_value();
    bool placed = true;
    try {
        placeRow(step.rowId, exists);
    } catch (const EDatabaseError&) {
        placed = false;
    }
    invalidateCache();
    loadWritten(placed, exists ? std::optional(step.rowId) : std::nullopt);
    m_bof = m_current <= 0;
    m_eof = rows() == 0;
    notify(DataEvent::DataSetChanged);
    notify(DataEvent::Scrolled);
}

void TTable::placeRow(std::int64_t rowId, bool exists)
{
    completeRowIds();
    bool shown = exists;
    if (const FilterClause* filter = activeFilter(); shown && filter) {
        shown = m_store->RowPasses(rowId, *filter);
    }
    const int index = m_rows.PlaceRestored(rowId, shown);
    m_current = rows() == 0 ? -1 : std::min(index, rows() - 1);
}

// --- finding
// ------------------------------------------------------------------------------------------

FindResult TTable::Find(const TField& field, std::string_view text, bool forward)
{
    std::optional<FindResult> result;
    find(field, text, forward, false, [&](std::optional<FindResult> r) { result = r; });
    return result.value_or(FindResult::NotFound);
}

void TTable::BeginFind(const TField& field, std::string_view text, bool forward,
    const std::function<void(std::optional<FindResult>)>& done)
{
    find(field, text, forward, true, done);
}

void TTable::find(const TField& field, std::string_view text, bool forward, bool inSteps,
    const std::function<void(std::optional<FindResult>)>& done)
{
    if (inSteps && Working() && CurrentWork() != WorkKind::Find) {
        // Asked while the rows are sorted or filtered: found among them once
        // they are whole, or not at all when that work stops.
        if (m_then) {
            std::exchange(m_then, nullptr)(false);
        }
        m_then = [this, &field, text = std::string(text), forward, done](bool whole) {
            if (whole) {
                find(field, text, forward, true, done);
            } else {
                done(std::nullopt);
            }
        };
        return;
    }
    CancelWork();
    settle(DataSetOperation::Move);
    const FilterField* column = m_filter.FindField(field.FieldName());
    if (!column) {
        throw EDatabaseError(FormatMessage(kFieldNotFound, { field.FieldName() }));
    }
    auto search = std::make_shared<RowSearch>(m_store->Connection(), m_store->Path(),
        m_store->Table(), column->column, column->size, text, activeFilter());
    if (search->Empty() || rows() == 0) {
        done(FindResult::NotFound);
        return;
    }
    auto work = std::make_unique<SteppedWork>(WorkKind::Find);
    auto found = std::make_shared<std::optional<FoundRow>>();
    m_rows.FindInSteps(
        *work, std::move(search), m_current, m_currentRowId, forward, m_pace.stepRows, found);
    work->OnWhole([this, found, done] {
        if (!*found) {
            m_workDropped = nullptr;
            done(FindResult::NotFound);
            return;
        }
        moveTo(static_cast<int>((*found)->position));
        m_bof = m_eof = false;
        m_workDropped = nullptr;
        done((*found)->wrapped ? FindResult::FoundAfterWrapping : FindResult::Found);
    });
    m_workDropped = [done] { done(std::nullopt); };
    startWork(std::move(work), inSteps);
}

// --- observers
// ----------------------------------------------------------------------------------------

void TTable::AddObserver(DataSetObserver* observer)
{
    // An observer added twice is still told once, and one removal is enough.
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
        m_observers.push_back(observer);
    }
}

void TTable::RemoveObserver(DataSetObserver* observer)
{
    m_observers.erase(
        std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void TTable::notify(DataEvent event, const TField* field)
{
    if (event == DataEvent::DataSetChanged || event == DataEvent::ActiveChanged) {
        m_rows.CountShown();
    }
    // A copy: an observer may detach itself while being told.
    const auto observers = m_observers;
    for (DataSetObserver* o : observers) {
        o->DataSetEvent(event, field);
    }
}

} // namespace vandrel
