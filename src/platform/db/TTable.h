#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/ChangeWatcher.h"
#include "platform/db/EditStateMachine.h"
#include "platform/db/FieldValue.h"
#include "platform/db/FilterClause.h"
#include "platform/db/FilterState.h"
#include "platform/db/RowBlocks.h"
#include "platform/db/RowList.h"
#include "platform/db/RowSet.h"
#include "platform/db/SteppedWork.h"
#include "platform/db/StoredValue.h"
#include "platform/db/TFilterOptions.h"
#include "platform/db/TField.h"
#include "platform/db/UndoHistory.h"
#include "platform/locale/DateTime.h"
#include "platform/locale/FormatSettings.h"

namespace vandrel {

class TableStore;

/// What a data set tells the controls that show it.
enum class DataEvent {
    ActiveChanged, ///< opened or closed
    StateChanged, ///< browse, edit or insert entered
    DataSetChanged, ///< rows came, went or changed: show them anew
    RecordChanged, ///< a field of the pending entry changed (field given)
    Scrolled, ///< another entry became current
    UpdateRecord, ///< about to save: apply text still being typed
    WorkChanged, ///< work in steps (a sort, a find, a filter change) began or ended
};

/// What a search found.
enum class FindResult {
    NotFound,
    Found,
    FoundAfterWrapping, ///< found only by going round past the end or the start
};

/// A control that shows a data set; told of every change.
class DataSetObserver {
public:
    virtual ~DataSetObserver() = default;
    virtual void DataSetEvent(DataEvent event, const TField* field) = 0;
};

/// The data set over one table file: its fields, the current entry, the
/// browse/edit/insert states with their "changed" flag, the moves that
/// save or cancel a pending entry first, and the filter. The rows are those
/// of the table in its natural order (or sorted by a field, see SetSort),
/// only those that pass the filter while filtering is on; a screen of them
/// is read on demand, so the cost of showing one does not grow with the
/// table.
///
/// It is the face of the data set; each of its jobs has a class of its own
/// that keeps its rules: EditStateMachine the states, RowSet the rows in
/// their order and where a write puts one, RowBlocks the rows read,
/// FilterState the filter, ChangeWatcher other programs' changes,
/// TableStore the SQL, SteppedWork the long work (a sort, a find, a filter
/// change) run in steps between a caller's events.
///
/// Every operation that the table is not in the state for throws
/// EDatabaseError with the data set's text; every engine failure throws
/// EDatabaseError with the engine's text and leaves the pending entry as it
/// was.
class TTable {
public:
    TTable();
    ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    /// The component's name, used in the field-binding message.
    std::string Name = "Table1";
    /// The table file, relative to the working directory; the table inside
    /// it is named after the file without its extension.
    std::string TableName;
    /// The table inside the file when it is not named after the file (a
    /// ledger copied under another name); empty: named after the file.
    std::string TableInFile;
    /// Opens the file for reading only even when it could be written.
    bool ReadOnly = false;
    /// Recompute calculated fields whenever a stored field of the pending
    /// entry changes.
    bool AutoCalcFields = true;

    std::function<void(TTable&)> OnCalcFields;
    std::function<void(TTable&)> OnNewRecord;
    /// Told inside a save's transaction once the row is written, the commit
    /// still to come; what it throws fails the save, which then writes nothing.
    std::function<void(TTable&)> OnCommitting;
    /// Told by Post the moment the entry is in the file, before anything
    /// else of Post runs: from then on it is saved, whatever follows. Must
    /// not throw.
    std::function<void(TTable&)> OnSaved;

    // --- settings -----------------------------------------------------------
    void SetFormatSettings(const FormatSettings& fs);
    const FormatSettings& GetFormatSettings() const { return m_formats; }
    /// Today's local date; tests set their own clock.
    void SetClock(std::function<TDateTime()> today);
    TDateTime Today() const;

    // --- fields -------------------------------------------------------------
    /// Adds a field (the caller keeps ownership; it must outlive the data
    /// set's use of it). Only while closed.
    void AddField(TField* field);
    const std::vector<TField*>& Fields() const { return m_fields; }
    /// The field of that name, or nullptr.
    TField* FindField(std::string_view name) const;
    /// The field of that name; throws "Field '%s' not found".
    TField* FieldByName(std::string_view name) const;

    // --- open and close -----------------------------------------------------
    /// Opens the table file shared, never creating it, and binds the stored
    /// fields by name; a file or folder that refuses writing opens read-only.
    /// The first entry becomes current. Throws EDatabaseError on any failure,
    /// leaving the data set closed and the file untouched.
    void Open();
    /// Closes the table, dropping a pending entry.
    void Close();
    bool Active() const { return State() != DataSetState::Inactive; }
    /// False when the table was opened for reading only.
    bool CanModify() const;

    // --- state --------------------------------------------------------------
    DataSetState State() const { return m_machine.State(); }
    /// True in edit and insert state: an entry is pending.
    bool IsEditing() const { return m_machine.Editing(); }
    /// A field of the pending entry was set since edit or insert began.
    bool Modified() const { return m_modified; }

    /// Starts editing the current entry; on an empty table appends instead.
    void Edit();
    /// A new entry at the current row. Saves or cancels a pending one first.
    void Insert();
    /// A new entry after the last. Saves or cancels a pending one first.
    void Append();
    /// Writes the pending entry in one transaction: a new entry with all its
    /// fields, an existing one with only the fields set since editing began.
    /// Throws, keeping the entry pending, when another program changed the
    /// entry since it was read.
    void Post();
    /// Drops the pending changes; a new entry disappears. An entry being
    /// edited, or the current one when nothing is pending, is read again,
    /// as the file now holds it.
    void Cancel();
    /// Removes the current entry in one transaction, only as it was read; on
    /// a new entry cancels it. Throws, deleting nothing, when another program
    /// changed or renumbered it since; when it has gone from the file, its
    /// row leaves the data set and ERecordDeleted is thrown.
    void Delete();
    /// Saves a changed pending entry or cancels an unchanged one.
    void CheckBrowseMode();
    /// Asks the controls to apply text still being typed into the pending entry.
    void UpdateRecord();

    // --- moving -------------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    /// Moves by up to `distance` entries; returns how far it went.
    int MoveBy(int distance);
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return RecordCount() == 0 && State() != DataSetState::Insert; }
    /// The current entry's number from 1; -1 for a new entry or an empty table.
    int RecNo() const;
    /// Makes entry `recNo` (from 1) current, as a move.
    void SetRecNo(int recNo);
    /// Stored entries the data set presents.
    int RecordCount() const;

    /// Rowids a caller with time to spare (the grid, once it has painted)
    /// lists in one step: about a millisecond, so that a key pressed
    /// meanwhile waits no longer than that.
    static constexpr int kRowListStep = 16384;
    /// The pause a caller leaves between two steps of a check of another
    /// program's commit (RowCheckRunning): the file is free for other
    /// programs' writers most of the time, which those that do not wait need.
    static constexpr int kCheckStepGapMs = 10;
    /// Rowids a step of such a check reads at most: a fraction of a
    /// millisecond of the file held.
    static constexpr int kCheckStep = 4096;

    /// Opening reads the rowids of the first screens only and counts the
    /// rest, so the first screen shows at once; rows beyond those read are
    /// read when first wanted. This reads up to `count` more rowids, for a
    /// caller with time to spare (the grid, once it has painted), and tells
    /// the controls when the count turned out otherwise (another program
    /// added or removed entries meanwhile). Returns true once every rowid
    /// is read. Then, in browse state, it steps the check FollowChange
    /// began, by as many rowids, each step its own short read of the file;
    /// once the check is whole its rows are shown, the current entry kept
    /// and `follow` (a row kept in view, or nullptr) following its entry.
    /// Returns true once every rowid is read and no check runs (or a
    /// pending entry holds it until a later call). Throws
    /// EDatabaseError with the engine's text.
    bool ContinueRowList(int count, int* follow = nullptr);
    /// Whether every rowid has been read and the controls know the count.
    bool RowListComplete() const { return m_rows.Complete(); }
    /// Whether a check FollowChange began is still to be stepped.
    bool RowCheckRunning() const { return m_rows.Checking(); }

    // --- other programs' changes -------------------------------------------------
    /// Whether another program or data set committed a change to the file
    /// since the rows were last read. Cheap at any size; false while the
    /// file is locked elsewhere (asked again later) or the data set closed.
    bool ChangedElsewhere();
    /// When another program has replaced the file (a new one renamed over
    /// its name) and the data set is browsing, opens the new file: the
    /// filter and the order stay, the current entry stays current by its
    /// ID where the new file has it; returns true. Returns false, touching
    /// nothing, when the file is the one opened or an entry is pending (its
    /// save then refuses, as for an entry another program changed). Throws
    /// EDatabaseError when the new file cannot be opened; the data set is
    /// closed then.
    bool FollowReplacedFile();
    /// Reads the rows shown anew from the file, in browse state only
    /// (a pending entry is never touched; returns false then): entries
    /// added elsewhere appear, changed ones show their values, deleted ones
    /// go. The current entry stays current, or when it has gone the one now
    /// in its place. `follow`, a row the caller keeps in view, becomes the
    /// row of the same entry likewise. Throws EDatabaseError with the
    /// engine's text, changing nothing.
    bool RefreshRows(int* follow = nullptr);
    /// What the watcher does when another program committed: the rows
    /// shown are read anew at once, and which rows there are is checked in
    /// steps (ContinueRowList), so that the file is never held long enough
    /// to refuse a writer that does not wait; a commit during the check is
    /// folded into it. Sorted, as RefreshRows, or with StepListings as a
    /// sort in steps, the current entry kept when it is whole. Browse state
    /// only, and no work under way (false otherwise). Throws
    /// EDatabaseError with the engine's text.
    bool FollowChange(int* follow = nullptr);
    /// Follows other programs' changes for whoever shows the rows, which
    /// calls its Check every ChangeWatcher::kIntervalMs; every operation of
    /// the data set resumes it after a failure.
    ChangeWatcher& Watcher() { return m_watcher; }

    // --- filter ---------------------------------------------------------------
    /// The filter expression (FilterExpression's language); empty for none.
    const std::string& Filter() const { return m_filter.Text(); }
    /// Sets the filter text. While open, a pending entry is saved or
    /// cancelled first; then, when the text or the options differ from those
    /// the engine filter was made with, the text is parsed into a new engine
    /// filter that replaces the old one (an empty text leaves none) and, with
    /// filtering on, only the entries that pass are shown; then the text
    /// is kept. With filtering on the first entry becomes current. A text that
    /// does not parse or that the engine refuses throws EDatabaseError and
    /// leaves the old text and engine filter in place. While closed the text
    /// is only kept, and parsed when the data set opens.
    void SetFilter(std::string_view text);
    /// As SetFilter, the constants compared with a date field standing for
    /// `dates` in the order written (one each), taken as days and never
    /// read back from the text: the text is what Filter() shows. A change of
    /// the dates alone makes the engine filter anew, as one of the text does.
    void SetFilter(std::string_view text, const std::vector<TDateTime>& dates);
    TFilterOptions FilterOptions() const { return m_filter.Options(); }
    /// Sets the filter options, which are held whatever follows. While open,
    /// a pending entry is saved or cancelled first; the engine filter is made
    /// anew from the text only when the options differ from those it was
    /// made with; with filtering on the first entry becomes current. Throws
    /// as SetFilter, the old engine filter then staying in place.
    void SetFilterOptions(TFilterOptions options);
    bool Filtered() const { return m_filter.Filtered(); }
    /// Switches filtering on or off. While open, a pending entry is saved or
    /// cancelled first; on a change the engine filter (if any) is applied or
    /// lifted; in every case the first entry becomes current. With no engine
    /// filter every entry passes. A failure throws and changes nothing.
    void SetFiltered(bool on);

    // --- rows as the grid shows them -----------------------------------------
    /// Rows on show: the stored entries, plus a new one while inserting.
    int RowCount() const;
    /// The row of the current entry, from 0; -1 when there is none.
    int CurrentRow() const;
    /// Moves to row `row` (from 0) as a move. A new entry's row keeps it.
    void MoveToRow(int row);
    /// The row of a new entry in insert state, else -1.
    int InsertRow() const;
    /// Runs `read` with the fields reading row `row` (calculated fields
    /// computed for it), then returns the fields to the current entry.
    /// Throws EDatabaseError for a row outside 0..RowCount()-1.
    void ReadRow(int row, const std::function<void()>& read);

    // --- sorting --------------------------------------------------------------
    /// Presents the rows sorted by `field`, rising or falling, ties in the
    /// table's order; nullptr: in the table's own order. A stored field
    /// sorts by its value as the field reads it, a calculated one by its
    /// SortBy fields. A pending entry is saved or cancelled first; the
    /// current entry stays current. The order holds through filter changes
    /// and saves (a saved entry takes its place in it) until it is changed
    /// or the data set closes. Throws EDatabaseError, the order unchanged,
    /// for a field it cannot sort by and on an engine failure.
    void SetSort(const TField* field, bool descending = false);
    /// The field the rows are sorted by; nullptr in the table's own order.
    const TField* SortField() const { return m_rows.SortField(); }
    bool SortDescending() const { return m_rows.Descending(); }

    // --- work in steps ------------------------------------------------------------
    /// How work that may take long goes: rows a step reads or walks (a sort
    /// of a table spanning no more rowids runs at once, a longer one on a
    /// thread of its own), and how long a call works before it gives
    /// control back (a key pressed meanwhile waits no longer).
    struct WorkPace {
        int stepRows = 16384;
        int budgetMs = 4;
    };
    void SetWorkPace(WorkPace pace) { m_pace = pace; }
    WorkPace Pace() const { return m_pace; }
    /// The listings the data set begins itself run in steps (ContinueWork),
    /// for a caller that drives them: a filter change that lists the rows
    /// anew, and a sorted order read anew after another program's commit
    /// (FollowChange). Otherwise each is done when it returns.
    bool StepListings = false;
    /// Whether a sort, find or filter change begun in steps is under way;
    /// meanwhile the rows, their order, the filter and the current entry
    /// are as they were before it began, moves go among them, and every
    /// change of an entry (Edit, Insert, Append, Delete, Undo, Redo) is
    /// refused with kBusy. Another program's changes wait for its end.
    bool Working() const { return m_work && !m_work->Over(); }
    /// Which work is under way; only while Working().
    WorkKind CurrentWork() const { return m_work ? m_work->Kind() : WorkKind::Sort; }
    /// How long the work under way has run.
    SteppedWork::Clock::duration WorkTime() const
    {
        return m_work ? m_work->Elapsed() : SteppedWork::Clock::duration::zero();
    }
    /// Works on for the pace's budget; true once no work is under way.
    /// Whole, its result shows at once (as the operation that began it
    /// says) and the controls hear WorkChanged. Throws the work's failure
    /// (EDatabaseError with the engine's text), the work then over and
    /// nothing of it shown.
    bool ContinueWork();
    /// Works the work under way to its end, the caller waiting (a print run
    /// walks the rows as the work leaves them). Throws as ContinueWork.
    void FinishWork();
    /// Stops the work under way: nothing of it shows, the rows, the order,
    /// the filter and the current entry stay as they are. The controls hear
    /// WorkChanged.
    void CancelWork();
    /// The refusal of an entry's change while work runs.
    static constexpr const char* kBusy
        = "Cannot modify the dataset while its rows are being listed";

    /// As SetSort, in steps: done before it returns only when it is done
    /// within the pace's budget; otherwise the rows keep their order until
    /// ContinueWork makes it whole. A work under way is stopped first.
    void BeginSort(const TField* field, bool descending = false);
    /// As Find, in steps likewise; `done` hears what was found once the
    /// work is whole, or nothing when it was stopped or failed. Asked while
    /// the rows are being sorted or filtered, it begins once they are whole
    /// (another find asked meanwhile takes its place); a find under way is
    /// stopped first. Throws as Find before the work begins.
    void BeginFind(const TField& field, std::string_view text, bool forward,
        const std::function<void(std::optional<FindResult>)>& done);

    // --- undo -----------------------------------------------------------------
    /// Whether a saved change of this run (an edit, a new entry, a
    /// deletion) can be taken back, and one taken back made again.
    bool CanUndo() const;
    bool CanRedo() const;
    /// Takes back the last saved change still in force, in browse state.
    /// It is a save with every rule of one: exactly the stored values from
    /// before come back, only in the columns the change wrote, a deleted
    /// entry under its own ID; it is refused with "The entry was changed by
    /// another program." when the entry changed since, writing nothing and
    /// keeping the history as it was. The entry becomes current (when the
    /// filter no longer presents it, the one in its place). Throws
    /// EDatabaseError, also in edit or insert state and when the table
    /// cannot be modified.
    void Undo();
    /// Makes the last change taken back again, as Undo takes one back.
    void Redo();

    // --- finding --------------------------------------------------------------
    /// Makes current, as a move, the next row (forward) or the previous one
    /// from the current row whose `field` (a stored text field) contains
    /// `text`, case and accents folded (see FoldForSearch), among the rows
    /// shown; past the last (or the first) row the search goes round
    /// once, the current row itself found last. A pending entry is saved or
    /// cancelled first, and when that fails nothing moves. The search runs
    /// in the engine; no row is read to be compared. Throws EDatabaseError.
    FindResult Find(const TField& field, std::string_view text, bool forward);

    // --- observers ------------------------------------------------------------
    void AddObserver(DataSetObserver* observer);
    void RemoveObserver(DataSetObserver* observer);

    // --- field access, for TField ---------------------------------------------
    const FieldValue& ActiveValue(const TField& field) const;
    void SetFieldValue(TField& field, FieldValue value);

private:
    void requireActive() const;
    void requireModify() const;
    /// Saves or cancels a pending entry when `operation` wants that first;
    /// throws when the state refuses it.
    void settle(DataSetOperation operation);
    /// Takes the state machine's transition for `operation`; the controls
    /// hear of a change of state.
    void enter(DataSetOperation operation);
    void beginNew(bool append);
    /// Post without asking the controls for their text first.
    void post();
    /// After a save that moved no row: the saved row read again into the
    /// current entry and its kept block; false when it is not kept or
    /// cannot be read now (nothing changed then).
    bool rereadSaved(std::int64_t rowId);
    void loadCurrent();
    /// After a write that is in the file: the current entry is read, or
    /// when its row could not be placed (`placed` false) or read, or the
    /// `written` row has gone from the file already, the rows
    /// are read anew at the next look for changes, `rowId` current then,
    /// showing what was `written` until it is read.
    void loadWritten(
        bool placed, std::optional<std::int64_t> rowId, const RecordBuffer* written = nullptr);
    /// A current entry shown as written but not read since: read, where
    /// it now stands, before it is changed or deleted.
    void readWritten();
    /// Reads the current entry again from the file, as another program may
    /// have changed it; keeps what was read when the file is locked.
    void rereadCurrent();
    /// The current row has left the file: the next one becomes current.
    void dropCurrentRow();
    void calculate(RecordBuffer& buffer);
    /// The stored row at `index`; its columns as stored and its rowid (none
    /// when it has gone) into the others when given.
    const RecordBuffer& storedRow(
        int index, StoredRow* asStored = nullptr, std::optional<std::int64_t>* rowId = nullptr);
    void notify(DataEvent event, const TField* field = nullptr);
    void moveTo(int index);
    void invalidateCache();
    /// A whole check of the rows takes the list's place.
    void takeCheck(int* follow);
    /// The current entry's rowid for a listing to keep current; none
    /// when no entry is current.
    std::optional<std::int64_t> currentRowIdKept() const;
    /// Rows listed anew are shown, `current` the current entry's place.
    /// With `seen`, the listing followed another program's change at
    /// that version, which the watcher takes only once it is shown.
    void presentRows(int current, const std::optional<std::int64_t>* seen = nullptr);
    RecordBuffer emptyBuffer() const;
    /// Moves a row's stored values (bound order) into the buffer's fields.
    void fillStored(RecordBuffer& buffer, std::vector<FieldValue>& values) const;
    /// The formats and the current year a filter's constants are read by.
    FilterContext filterReading() const;
    void setFilter(std::string_view text, std::vector<std::string> dates);
    /// Carries out a change of the filter: the rows listed anew (or the
    /// engine filter checked), then the change taken, then the rows shown.
    void applyFilter(FilterChange change);
    const FilterClause* activeFilter() const;
    int rows() const { return m_rows.Count(); }
    /// Lists rows through `index` when needed; false when there are fewer.
    bool reachRow(int index);
    void completeRowIds();
    /// After the row list was read further: when its count turned out
    /// otherwise, the current entry is found again and the controls are
    /// told at the next move or step.
    void followCount();
    /// The rows listed become those shown, the first current.
    void presentListed();
    /// The saved row takes its position, the current one; false when it
    /// has gone from the file already.
    bool placeSavedRow(std::int64_t rowId, bool inserted);
    void applyHistory(bool back);
    /// After a write elsewhere than the pending entry: the row is listed
    /// when it exists and passes the filter, and it (or the row in its
    /// place) becomes current.
    void placeRow(std::int64_t rowId, bool exists);
    void sort(const TField* field, bool descending, bool inSteps);
    void find(const TField& field, std::string_view text, bool forward, bool inSteps,
        const std::function<void(std::optional<FindResult>)>& done);
    /// Runs `work`: to its end, or its first step and on in ContinueWork.
    void startWork(std::unique_ptr<SteppedWork> work, bool inSteps);
    /// Works on for a step, or to the end; true once the work is over.
    bool stepWork(bool toEnd);
    /// The work is over, `whole` or not: the controls hear of it, and what
    /// was to follow it begins (or hears it will not).
    void endWork(bool whole);
    void requireIdle() const;

    std::vector<TField*> m_fields;
    std::vector<DataSetObserver*> m_observers;
    FormatSettings m_formats;
    std::function<TDateTime()> m_clock;

    std::unique_ptr<TableStore> m_store;
    std::unique_ptr<UndoHistory> m_history; ///< the saved changes of this opening
    UndoStep m_step; ///< the change the write under way makes
    RowSet m_rows;
    EditStateMachine m_machine;
    bool m_modified = false;
    bool m_inNewRecord = false;
    bool m_bof = true;
    bool m_eof = true;
    int m_current = -1; ///< index into m_rows; for insert, the row it stands at
    std::optional<std::int64_t> m_currentRowId; ///< none when it has gone from the file
    /// The current entry was written but could not be read back yet.
    bool m_currentUnread = false;
    int m_insertRow = -1;
    RecordBuffer m_currentBuffer; ///< the current stored entry, as read
    RecordBuffer m_editBuffer; ///< the pending entry
    StoredRow m_currentStored; ///< the current entry's columns as they were read
    StoredRow m_editStored; ///< the edited entry's columns as they were read
    std::vector<bool> m_changed; ///< per field: set since editing began
    const RecordBuffer* m_active = nullptr; ///< what the fields read
    RecordBuffer* m_calcBuffer = nullptr; ///< while calculated fields are computed

    std::unique_ptr<RowBlocks> m_blocks; ///< while open

    FilterState m_filter;

    ChangeWatcher m_watcher;

    WorkPace m_pace;
    std::unique_ptr<SteppedWork> m_work; ///< the work in steps, while under way
    /// Told when the work ends without its result (stopped or failed).
    std::function<void()> m_workDropped;
    bool m_workTold = false; ///< the controls heard the work begin
    /// Begins once the work under way is whole (`whole` true), or hears
    /// that it stopped: a find asked while the rows are sorted or filtered.
    std::function<void(bool whole)> m_then;
};

} // namespace vandrel
