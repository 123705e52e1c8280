#include "platform/db/TTable.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/db/EDatabaseError.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/RowSearch.h"
#include "platform/db/TableStore.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

const char* const kNotEditing = "Dataset not in edit or insert mode";
const char* const kNotBrowsing = "Dataset not in browse mode";
const char* const kCannotSort = "Cannot sort the rows by field '%s'";
const char* const kReadOnly = "Cannot modify a read-only dataset";
const char* const kClosed = "Cannot perform this operation on a closed dataset";
const char* const kOpen = "Cannot perform this operation on an open dataset";
const char* const kEmpty = "Cannot perform this operation on an empty dataset";
const char* const kFieldReadOnly = "Field '%s' cannot be modified";
const char* const kFieldNotFound = "Field '%s' not found";
const char* const kBindNotFound = "%s: Field '%s' not found";
const char* const kBindWrongType = "Field '%s' is not of the expected type";

// Opening reads the rowids of the first screens only; the rest follow in
// steps of kRowListStep while the program is idle, or at once when a row
// beyond them is wanted.
constexpr int kFirstRowIds = 256;

TDateTime localToday()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local {};
    localtime_r(&now, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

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
{
}

TTable::~TTable()
{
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
    m_clock = today ? std::move(today) : localToday;
}

TDateTime TTable::Today() const
{
    return m_clock();
}

// --- fields -------------------------------------------------------------------

void TTable::AddField(TField* field)
{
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
    m_seenVersion = store->DataVersion();
    m_filterFields = std::move(filterFields);
    m_engineFilter = makeEngineFilter(m_filterText, m_filterOptions);
    m_engineOptions = m_filterOptions;
    m_store = std::move(store);
    m_blocks = std::make_unique<RowBlocks>(
        emptyBuffer(), [this](RecordBuffer& record, std::vector<FieldValue>& values) {
            fillStored(record, values);
        });
    if (m_filtered && m_engineFilter) {
        // A filtered list costs one scan whatever part of it is read first.
        m_rows = RowList::Passing(*m_store, &*m_engineFilter);
        m_knownCount = rows();
        m_countChanged = false;
    } else {
        listFirstRows();
    }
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
    m_state = DataSetState::Browse;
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
    m_history.reset();
    m_placement.reset();
    m_order = {};
    m_sortField = nullptr;
    m_rows = {};
    m_blocks.reset();
    m_store.reset();
    m_knownCount = 0;
    m_countChanged = false;
    m_engineFilter.reset();
    m_filterFields.clear();
    invalidateCache();
    m_state = DataSetState::Inactive;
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
        throw EDatabaseError(kClosed);
    }
}

void TTable::requireEditing() const
{
    requireActive();
    if (!IsEditing()) {
        throw EDatabaseError(kNotEditing);
    }
}

void TTable::requireModify() const
{
    requireActive();
    if (!CanModify()) {
        throw EDatabaseError(kReadOnly);
    }
}

void TTable::setState(DataSetState state)
{
    if (m_state == state) {
        return;
    }
    m_state = state;
    m_active = (state == DataSetState::Edit || state == DataSetState::Insert) ? &m_editBuffer
                                                                              : &m_currentBuffer;
    notify(DataEvent::StateChanged);
}

void TTable::Edit()
{
    requireActive();
    if (IsEditing()) {
        return;
    }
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
    setState(DataSetState::Edit);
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
    requireModify();
    CheckBrowseMode();
    m_insertRow = append || rows() == 0 ? rows() : m_current;
    m_editBuffer = emptyBuffer();
    m_modified = false;
    m_changed.assign(m_fields.size(), false);
    setState(DataSetState::Insert);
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

void TTable::UpdateRecord()
{
    if (IsEditing()) {
        notify(DataEvent::UpdateRecord);
    }
}

void TTable::Post()
{
    requireEditing();
    UpdateRecord();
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
    const bool inserted = m_state == DataSetState::Insert;
    std::int64_t rowId = 0;
    if (inserted) {
        rowId = m_store->InsertRow(values);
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
    bool placed = true;
    try {
        placeSavedRow(rowId, inserted);
    } catch (const EDatabaseError&) {
        placed = false;
    }
    invalidateCache();
    m_modified = false;
    m_insertRow = -1;
    setState(DataSetState::Browse);
    loadWritten(placed, rowId, &m_editBuffer);
    notify(DataEvent::DataSetChanged);
}

void TTable::loadWritten(
    bool placed, std::optional<std::int64_t> rowId, const RecordBuffer* written)
{
    if (placed) {
        try {
            loadCurrent();
            return;
        } catch (const EDatabaseError&) {
        }
    }
    // Another program took the file between the write and the reading of
    // its rows: they are read anew once it lets go, as another program's
    // change is, the written entry current again.
    m_seenVersion.reset();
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
    requireActive();
    if (!IsEditing()) {
        // Nothing pending: the current entry is shown as the file now holds it.
        if (m_current >= 0) {
            rereadCurrent();
            notify(DataEvent::RecordChanged);
        }
        return;
    }
    const bool wasInsert = m_state == DataSetState::Insert;
    m_modified = false;
    m_insertRow = -1;
    m_editBuffer.clear();
    setState(DataSetState::Browse);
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
    requireActive();
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (rows() == 0) {
        throw EDatabaseError(kEmpty);
    }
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
        if (sorted()) {
            m_rows.OrderedIds().erase(m_rows.OrderedIds().begin() + m_current);
            m_rows.OrderedChanged();
        } else if (m_currentRowId) {
            m_rows.Recount(*m_currentRowId);
        } else {
            m_rows.RecountPlace(m_current);
        }
    } catch (const EDatabaseError&) {
        placed = false;
    }
    m_knownCount = rows();
    invalidateCache();
    m_modified = false;
    setState(DataSetState::Browse);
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
    // Text still in a cell editor counts as a change of the entry.
    UpdateRecord();
    if (m_modified) {
        Post();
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
        notify(DataEvent::Scrolled);
    }
    if (m_countChanged) {
        notify(DataEvent::DataSetChanged);
    }
}

void TTable::First()
{
    requireActive();
    CheckBrowseMode();
    moveTo(0);
    m_bof = true;
    m_eof = rows() == 0;
}

void TTable::Last()
{
    requireActive();
    CheckBrowseMode();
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
    requireActive();
    CheckBrowseMode();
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
    if (!Active() || m_state == DataSetState::Insert || m_current < 0) {
        return -1;
    }
    return m_current + 1;
}

void TTable::SetRecNo(int recNo)
{
    requireActive();
    CheckBrowseMode();
    moveTo(recNo - 1);
    m_bof = m_eof = false;
}

int TTable::RecordCount() const
{
    return Active() ? rows() : 0;
}

// --- the row list ------------------------------------------------------------------------------

void TTable::listFirstRows()
{
    // Read apart: when the engine refuses, the rows presented stay as they were.
    m_rows = RowList::All(*m_store, kFirstRowIds, CountedSpan);
    m_knownCount = rows();
    m_countChanged = false;
}

bool TTable::reachRow(int index)
{
    const bool reached = m_rows.Reach(index);
    followCount();
    return reached && index < rows();
}

void TTable::completeRowIds()
{
    m_rows.Finish();
    followCount();
}

void TTable::followCount()
{
    if (rows() == m_knownCount) {
        return;
    }
    // Another program added or removed entries since the count, or the
    // count was the rowids' span: the rows now follow the list, and the
    // controls are told at the next move or step.
    m_knownCount = rows();
    m_countChanged = true;
    invalidateCache();
    if (m_current < 0 || IsEditing()) {
        return;
    }
    // The last screens were placed from the end: the entry keeps its place
    // among its neighbours, which now has another number.
    const int found = m_currentRowId && m_rows.Complete() ? m_rows.IndexOf(*m_currentRowId) : -1;
    const int at = found >= 0 ? found : std::min(m_current, rows() - 1);
    if (at != m_current || found < 0) {
        m_current = at;
        loadCurrent();
    }
}

bool TTable::ContinueRowList(int count)
{
    if (!Active()) {
        return true;
    }
    if (!m_rows.Complete()) {
        m_rows.Continue(std::max(count, 1));
        followCount();
    }
    if (m_countChanged) {
        notify(DataEvent::DataSetChanged);
    }
    return m_rows.Complete();
}

// --- other programs' changes ------------------------------------------------------------------

bool TTable::FollowReplacedFile()
{
    if (!Active() || m_state != DataSetState::Browse || !m_store->Replaced()) {
        return false;
    }
    // A file that is no table leaves the data set on the one it has, its
    // saves refused, until the name holds a ledger again.
    TableStore(TableName, ReadOnly, TableInFile);
    const std::optional<std::int64_t> currentId = m_currentRowId;
    const TField* sortField = m_sortField;
    const bool descending = m_order.descending;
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
    const std::optional<std::int64_t> version = m_store->DataVersion();
    return version && version != m_seenVersion;
}

bool TTable::RefreshRows(int* follow)
{
    requireActive();
    if (m_state != DataSetState::Browse) {
        return false;
    }
    std::optional<std::int64_t> currentId;
    if (m_current >= 0) {
        currentId = m_currentRowId;
    }
    const auto followId
        = follow && *follow >= 0 ? m_rows.RowIdAt(*follow) : std::optional<std::int64_t> {};
    const std::optional<std::int64_t> version = m_store->DataVersion();
    RowList fresh = loadRows(activeFilter());

    // An entry is found again, or one gone leaves its place to the entry
    // after it: in natural order, where rowids rise, by halving; sorted, in
    // its old place, as the keys of a gone entry can no longer be read.
    auto indexOf = [&](std::optional<std::int64_t> id, int fallback) {
        if (fresh.Count() == 0) {
            return -1;
        }
        const int last = fresh.Count() - 1;
        if (id && !sorted()) {
            return std::min(fresh.LowerBound(*id), last);
        }
        if (id) {
            if (const int at = fresh.IndexOf(*id); at >= 0) {
                return at;
            }
        }
        return std::clamp(fallback, 0, last);
    };
    const int current = indexOf(currentId, m_current);
    if (follow) {
        *follow = indexOf(followId, *follow);
    }
    m_rows = std::move(fresh);
    m_knownCount = rows();
    m_countChanged = false;
    invalidateCache();
    m_current = current;
    // Seen only once shown: when the current entry cannot be read now, the
    // next look reads the rows again.
    m_seenVersion.reset();
    loadCurrent();
    m_seenVersion = version;
    m_bof = m_current <= 0;
    m_eof = rows() == 0;
    notify(DataEvent::DataSetChanged);
    return true;
}

// --- filter ------------------------------------------------------------------------------------

std::optional<FilterClause> TTable::makeEngineFilter(
    std::string_view text, TFilterOptions options) const
{
    const FilterExpression expression = FilterExpression::Parse(text);
    if (expression.Empty()) {
        return std::nullopt;
    }
    FilterContext context;
    context.fields = m_filterFields;
    context.formats = m_formats;
    context.currentYear = DecodeDate(Today()).year;
    context.caseInsensitive = options.Contains(TFilterOption::foCaseInsensitive);
    return MakeFilterClause(expression, context);
}

const FilterClause* TTable::activeFilter() const
{
    return m_filtered && m_engineFilter ? &*m_engineFilter : nullptr;
}

RowList TTable::loadRows(const FilterClause* filter) const
{
    return loadRows(filter, m_order);
}

RowList TTable::loadRows(const FilterClause* filter, const RowOrder& order) const
{
    if (!order.Natural()) {
        return RowList::InOrder(*m_store,
            LoadOrderedRowIds(
                m_store->Connection(), m_store->Path(), m_store->Table(), order, filter));
    }
    return RowList::Passing(*m_store, filter);
}

int TTable::placeOf(std::int64_t rowId)
{
    if (sorted()) {
        return static_cast<int>(m_placement->Position(m_rows.OrderedIds(), rowId));
    }
    return m_rows.LowerBound(rowId);
}

void TTable::presentRows(RowList rows)
{
    m_rows = std::move(rows);
    m_knownCount = this->rows();
    m_countChanged = false;
    presentListed();
}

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

// A saved entry that no longer passes the filter leaves the rows presented;
// the entry after it, or else the one before, becomes current.
void TTable::placeSavedRow(std::int64_t rowId, bool inserted)
{
    bool passes = true;
    if (const FilterClause* filter = activeFilter()) {
        passes = m_store->RowPasses(rowId, *filter);
    }
    if (sorted()) {
        // The saved entry takes its place in the order, wherever that is.
        std::vector<std::int64_t>& ids = m_rows.OrderedIds();
        if (!inserted) {
            ids.erase(ids.begin() + m_current);
        }
        if (passes) {
            m_current = placeOf(rowId);
            ids.insert(ids.begin() + m_current, rowId);
        }
        m_rows.OrderedChanged();
    } else {
        // The list learns of the row from the file: its stretch is counted again.
        const int at = m_rows.Recount(rowId);
        passes = passes && at >= 0;
        if (passes) {
            m_current = at;
        }
    }
    m_knownCount = rows();
    if (!passes) {
        const int last = rows() - 1;
        m_current = last < 0 ? -1 : std::clamp(inserted ? m_insertRow : m_current, 0, last);
    }
}

void TTable::SetFilter(std::string_view text)
{
    if (!Active()) {
        m_filterText = std::string(text);
        return;
    }
    CheckBrowseMode();
    if (text != m_filterText || m_engineOptions != m_filterOptions) {
        std::optional<FilterClause> engine = makeEngineFilter(text, m_filterOptions);
        if (m_filtered) {
            RowList rows = loadRows(engine ? &*engine : nullptr);
            m_engineFilter = std::move(engine);
            m_engineOptions = m_filterOptions;
            m_filterText = std::string(text);
            presentRows(std::move(rows));
            return;
        }
        if (engine) {
            m_store->CheckFilter(*engine);
        }
        m_engineFilter = std::move(engine);
        m_engineOptions = m_filterOptions;
    }
    m_filterText = std::string(text);
    if (m_filtered) {
        First();
    }
}

void TTable::SetFilterOptions(TFilterOptions options)
{
    // The options are held even when what follows fails; an engine filter
    // made with other options is remade by the next change that succeeds.
    m_filterOptions = options;
    if (!Active()) {
        return;
    }
    CheckBrowseMode();
    if (m_engineOptions != m_filterOptions) {
        std::optional<FilterClause> engine = makeEngineFilter(m_filterText, m_filterOptions);
        const bool changed = engine != m_engineFilter;
        RowList rows;
        if (m_filtered && changed) {
            rows = loadRows(engine ? &*engine : nullptr);
        } else if (engine) {
            m_store->CheckFilter(*engine);
        }
        m_engineFilter = std::move(engine);
        m_engineOptions = m_filterOptions;
        if (m_filtered && changed) {
            presentRows(std::move(rows));
            return;
        }
    }
    if (m_filtered) {
        First();
    }
}

void TTable::SetFiltered(bool on)
{
    if (!Active()) {
        m_filtered = on;
        return;
    }
    CheckBrowseMode();
    // Without an engine filter both states present the same rows.
    if (on != m_filtered && m_engineFilter) {
        if (!on && !sorted()) {
            // Every entry again, in the table's order: as at opening, the
            // count and the first screens now, the rest as it is wanted.
            listFirstRows();
            m_filtered = false;
            presentListed();
            return;
        }
        RowList rows = loadRows(on ? &*m_engineFilter : nullptr);
        m_filtered = on;
        presentRows(std::move(rows));
        return;
    }
    m_filtered = on;
    First();
}

// --- rows as the grid shows them ---------------------------------------------------------------

int TTable::RowCount() const
{
    return RecordCount() + (m_state == DataSetState::Insert ? 1 : 0);
}

int TTable::CurrentRow() const
{
    if (m_state == DataSetState::Insert) {
        return m_insertRow;
    }
    return m_current;
}

int TTable::InsertRow() const
{
    return m_state == DataSetState::Insert ? m_insertRow : -1;
}

void TTable::MoveToRow(int row)
{
    requireActive();
    if (m_state == DataSetState::Insert) {
        if (row == m_insertRow) {
            return;
        }
        // Rows below a new entry stand one lower than their stored index;
        // saving the new entry puts it last, so the index stays right.
        row = row > m_insertRow ? row - 1 : row;
    }
    // In a sorted order the saved entry takes a new place, and the rows
    // between shift: the entry asked for is found again after the save.
    const bool follow = sorted() && row >= 0 && row < rows();
    const std::int64_t target = follow ? m_rows.OrderedIds()[static_cast<std::size_t>(row)] : 0;
    CheckBrowseMode();
    if (follow && (row >= rows() || m_rows.OrderedIds()[static_cast<std::size_t>(row)] != target)) {
        const int at = m_rows.IndexOf(target);
        row = at < 0 ? row : at;
    }
    moveTo(row);
    m_bof = m_eof = false;
}

void TTable::ReadRow(int row, const std::function<void()>& read)
{
    requireActive();
    if (row < 0 || row >= RowCount()) {
        throw EDatabaseError("Row out of range");
    }
    RecordBuffer* saved = m_active;
    RecordBuffer temp;
    if (row == CurrentRow() && IsEditing()) {
        m_active = &m_editBuffer;
    } else if (row == CurrentRow()) {
        m_active = &m_currentBuffer;
    } else {
        int index = row;
        if (m_state == DataSetState::Insert && row > m_insertRow) {
            --index;
        }
        temp = storedRow(index);
        calculate(temp);
        m_active = &temp;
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
    const RowBlocks::Row row = m_blocks->Read(*m_store, m_rows, index);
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
    m_blocks->Replace(m_current, buffer, stored);
    m_currentStored = std::move(stored);
    m_currentUnread = false;
    m_currentBuffer = std::move(buffer);
    calculate(m_currentBuffer);
    m_active = &m_currentBuffer;
}

void TTable::loadCurrent()
{
    if (m_current < 0 || rows() == 0) {
        m_currentBuffer = emptyBuffer();
        m_currentStored.clear();
        m_currentRowId.reset();
    } else {
        std::optional<std::int64_t> rowId;
        m_currentBuffer = storedRow(m_current, &m_currentStored, &rowId);
        m_currentRowId = rowId;
        calculate(m_currentBuffer);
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
    RecordBuffer* saved = m_active;
    const DataSetState state = m_state;
    m_active = &buffer;
    m_state = DataSetState::CalcFields;
    try {
        OnCalcFields(*this);
    } catch (...) {
        m_state = state;
        m_active = saved;
        throw;
    }
    m_state = state;
    m_active = saved;
}

// --- field access
// ------------------------------------------------------------------------------------

const FieldValue& TTable::ActiveValue(const TField& field) const
{
    static const FieldValue null;
    if (!m_active || field.Index() < 0
        || static_cast<std::size_t>(field.Index()) >= m_active->size()) {
        return null;
    }
    return (*m_active)[static_cast<std::size_t>(field.Index())];
}

void TTable::SetFieldValue(TField& field, FieldValue value)
{
    requireActive();
    const auto index = static_cast<std::size_t>(field.Index());
    if (m_state == DataSetState::CalcFields) {
        if (!field.Calculated) {
            throw EDatabaseError(FormatMessage(kFieldReadOnly, { field.FieldName() }));
        }
        (*m_active)[index] = std::move(value);
        return;
    }
    requireEditing();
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

RowOrder TTable::orderOf(const TField& field, bool descending) const
{
    auto column = [&](const TField& f) {
        const auto it = std::find_if(m_filterFields.begin(), m_filterFields.end(),
            [&](const FilterField& c) { return EqualsIgnoringAsciiCase(c.name, f.FieldName()); });
        if (f.Calculated || it == m_filterFields.end()) {
            throw EDatabaseError(FormatMessage(kCannotSort, { field.FieldName() }));
        }
        return FilterColumn { it->column, it->kind, it->size };
    };
    RowOrder order;
    order.descending = descending;
    if (!field.Calculated) {
        order.terms.push_back({ column(field), 1 });
    } else if (field.SortBy.empty()) {
        throw EDatabaseError(FormatMessage(kCannotSort, { field.FieldName() }));
    }
    for (const auto& [term, sign] : field.SortBy) {
        order.terms.push_back({ column(*term), sign });
    }
    return order;
}

void TTable::SetSort(const TField* field, bool descending)
{
    requireActive();
    const RowOrder order = field ? orderOf(*field, descending) : RowOrder {};
    CheckBrowseMode();
    std::unique_ptr<RowPlacement> placement;
    if (!order.Natural()) {
        placement = std::make_unique<RowPlacement>(
            m_store->Connection(), m_store->Path(), m_store->Table(), order);
    }
    RowList listed = loadRows(activeFilter(), order);
    std::optional<std::int64_t> current;
    if (m_current >= 0) {
        current = m_currentRowId;
    }
    m_order = order;
    m_sortField = field;
    m_placement = std::move(placement);
    m_rows = std::move(listed);
    m_knownCount = rows();
    m_countChanged = false;
    invalidateCache();
    const int at = current ? m_rows.IndexOf(*current) : -1;
    m_current = rows() == 0 ? -1 : std::max(at, 0);
    loadCurrent();
    m_bof = m_current <= 0;
    m_eof = rows() == 0;
    notify(DataEvent::DataSetChanged);
    notify(DataEvent::Scrolled);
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
    requireActive();
    if (m_state != DataSetState::Browse) {
        throw EDatabaseError(kNotBrowsing);
    }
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
    int index = 0;
    if (sorted()) {
        // Out of the list first: a changed row has a new place.
        std::vector<std::int64_t>& ids = m_rows.OrderedIds();
        const auto at = std::find(ids.begin(), ids.end(), rowId);
        index = static_cast<int>(at - ids.begin());
        if (at != ids.end()) {
            ids.erase(at);
        }
        if (shown) {
            index = placeOf(rowId);
            ids.insert(ids.begin() + index, rowId);
        }
        m_rows.OrderedChanged();
    } else {
        // The file decides: the row's stretch is counted again.
        index = m_rows.Recount(rowId);
        if (index < 0) {
            index = m_rows.LowerBound(rowId);
        }
    }
    m_knownCount = rows();
    m_current = rows() == 0 ? -1 : std::min(index, rows() - 1);
}

// --- finding
// ------------------------------------------------------------------------------------------

FindResult TTable::Find(const TField& field, std::string_view text, bool forward)
{
    requireActive();
    CheckBrowseMode();
    const auto column = std::find_if(m_filterFields.begin(), m_filterFields.end(),
        [&](const FilterField& f) { return EqualsIgnoringAsciiCase(f.name, field.FieldName()); });
    if (column == m_filterFields.end()) {
        throw EDatabaseError(FormatMessage(kFieldNotFound, { field.FieldName() }));
    }
    RowSearch search(m_store->Connection(), m_store->Path(), m_store->Table(), column->column,
        column->size, text, activeFilter());
    if (search.Empty() || rows() == 0) {
        return FindResult::NotFound;
    }
    completeRowIds();
    if (sorted()) {
        // In an order of its own the rows after the current one are found
        // among every match, in the order shown.
        const auto found = FindInOrder(m_rows.OrderedIds(), search.All(), m_current, forward);
        if (!found) {
            return FindResult::NotFound;
        }
        moveTo(static_cast<int>(found->position));
        m_bof = m_eof = false;
        return found->wrapped ? FindResult::FoundAfterWrapping : FindResult::Found;
    }
    const std::int64_t start = m_current >= 0 && m_currentRowId ? *m_currentRowId
        : forward                                               ? INT64_MIN
                                                                : INT64_MAX;
    std::int64_t from = start;
    bool wrapped = false;
    for (;;) {
        const std::optional<std::int64_t> found = search.Adjacent(from, forward);
        if (!found) {
            if (wrapped) {
                return FindResult::NotFound;
            }
            wrapped = true;
            from = forward ? INT64_MIN : INT64_MAX;
            continue;
        }
        if (wrapped && (forward ? *found > start : *found < start)) {
            return FindResult::NotFound;
        }
        if (const int at = m_rows.IndexOf(*found); at >= 0) {
            moveTo(at);
            m_bof = m_eof = false;
            return wrapped ? FindResult::FoundAfterWrapping : FindResult::Found;
        }
        // A row another program added since the rows were listed is not on show.
        from = *found;
    }
}

// --- observers
// ----------------------------------------------------------------------------------------

void TTable::AddObserver(DataSetObserver* observer)
{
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
        m_countChanged = false;
    }
    // A copy: an observer may detach itself while being told.
    const auto observers = m_observers;
    for (DataSetObserver* o : observers) {
        o->DataSetEvent(event, field);
    }
}

} // namespace vandrel
