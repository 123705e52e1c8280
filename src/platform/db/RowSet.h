#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/db/FilterClause.h"
#include "platform/db/RowList.h"
#include "platform/db/RowOrder.h"
#include "platform/db/RowSearch.h"

namespace vandrel {

class SteppedWork;
class TableStore;
class TField;

/// The rows a data set shows, in the table's order or sorted by a field:
/// which entry stands at which position, listed and kept in order here
/// alone. A row this data set writes, deletes or takes back is placed by
/// the row set itself, in either order, so no caller touches the rowids;
/// the count it keeps is the only one, and it says when listing on moved
/// it. Throws EDatabaseError with the engine's text, and a list being made
/// when the engine refuses is not kept.
class RowSet {
public:
    /// Rowids a list in the table's order reads at first: the first screens.
    static constexpr int kFirstRowIds = 256;

    RowSet();
    ~RowSet();
    RowSet(const RowSet&) = delete;
    RowSet& operator=(const RowSet&) = delete;

    /// Lists the rows of `store` (which outlives the row set's use of it)
    /// in the table's order: those `filter` passes in one scan, or, with no
    /// filter, the first screens now and the rest as wanted (counted from
    /// its rowid span until then).
    void Open(TableStore& store, const FilterClause* filter);
    /// No rows, no order.
    void Close();

    int Count() const { return m_list.Count(); }
    /// The list, for reading rows by position (RowBlocks).
    RowList& List() { return m_list; }
    /// Every rowid listed, and the count shown.
    bool Complete() const { return m_list.Complete() && !m_list.CountMoved(); }

    // --- order ----------------------------------------------------------------
    /// The order of `field`, rising or falling, ties in the table's order:
    /// a stored field by its value as the field reads it, a calculated one
    /// by its SortBy fields, each found among `fields` (the stored fields).
    /// Throws EDatabaseError "Cannot sort the rows by field '%s'" when the
    /// field cannot sort.
    static RowOrder OrderOf(
        const TField& field, bool descending, const std::vector<FilterField>& fields);
    /// The rows sorted by `order` (by `field`, which the caller keeps) or,
    /// with no terms, in the table's own order; those `filter` passes.
    /// Changes nothing when listing fails.
    void SetOrder(const RowOrder& order, const TField* field, const FilterClause* filter);
    const TField* SortField() const { return m_sortField; }
    bool Descending() const { return m_order.descending; }
    const RowOrder& Order() const { return m_order; }

    /// Lists the rows anew in the order, those `filter` passes; in the
    /// table's order with no filter only the first screens now when
    /// `firstScreens`. Changes nothing when listing fails.
    void ListAnew(const FilterClause* filter, bool firstScreens);
    /// Lists every row anew from the file, as another program left it, the
    /// order kept. Returns where entry `current` now stands: in the table's
    /// order where rowids rise, found by halving, or the one after it when
    /// it has gone; sorted, at its old position `fallback` when it has gone,
    /// as a gone entry's keys can no longer be read. `follow`, a position
    /// the caller keeps in view, follows its entry likewise. -1 for no rows.
    /// Changes nothing when listing fails.
    int ListAnewKeeping(
        const FilterClause* filter, std::optional<std::int64_t> current, int fallback, int* follow);

    // --- checking another program's commits in steps ---------------------------
    /// Another program committed: in the table's order a check of every
    /// row begins (the rows shown keep their positions meanwhile, as the
    /// list keeps their rowids), listed in steps (ContinueCheck), each its own short read, so
    /// that the file is never held for long. A commit arriving while a check
    /// runs is folded into it: the check runs once more when it is whole.
    /// Sorted, returns false and begins nothing (the caller lists anew).
    bool BeginCheck(const FilterClause* filter);
    bool Checking() const { return m_check.has_value(); }
    /// Lists up to `rows` more of the check; true once it is whole, to be
    /// taken (TakeCheck).
    bool ContinueCheck(int rows);
    /// The whole check takes the list's place, as ListAnewKeeping says;
    /// `changed` is set when it differs from the list. A check to be run
    /// once more begins then.
    int TakeCheck(std::optional<std::int64_t> current, int fallback, int* follow, bool* changed);

    // --- listing as wanted ------------------------------------------------------
    /// Whether position `index` holds a row, listing as far as needed.
    bool Reach(int index) { return m_list.Reach(index) && index < Count(); }
    /// Lists every row still to be listed.
    void Finish() { m_list.Finish(); }
    /// Lists up to `rows` more; true once every rowid is listed.
    bool Continue(int rows) { return m_list.Continue(rows); }
    /// See RowList::TakeCountMove, CountMoved and CountShown.
    bool TakeCountMove() { return m_list.TakeCountMove(); }
    bool CountUnshown() const { return m_list.CountMoved(); }
    void CountShown() { m_list.CountShown(); }
    /// The rowid at `index`; nothing when the position holds no row now.
    std::optional<std::int64_t> RowIdAt(int index) { return m_list.RowIdAt(index); }
    /// The position of the row, or -1 when it is not listed.
    int IndexOf(std::int64_t rowId) { return indexIn(m_list, rowId); }
    /// Rowids read before are read again when next wanted.
    void ReadAnew() { m_list.ReadAnew(); }

    // --- this data set's writes ------------------------------------------------------
    // Each lists on as far as placing the row needs; the count it then has
    // is not news to follow, as the caller places its entry and shows the
    // rows anew.
    /// Entry `rowId`, saved from position `index` (or a new one), takes its
    /// position; `passes`: the filter still passes it. Returns the position,
    /// or nothing when it is no longer listed.
    std::optional<int> PlaceSaved(std::int64_t rowId, int index, bool inserted, bool passes);
    /// The entry at `index` (rowid `rowId` when known) was deleted.
    void PlaceDeleted(int index, std::optional<std::int64_t> rowId);
    /// Entry `rowId` was written back by undo or redo; `shown`: it exists
    /// and passes the filter. Returns its position, or the position of the
    /// row now where it would stand.
    int PlaceRestored(std::int64_t rowId, bool shown);

    /// The entry at `row` when a save of the pending entry may move it (in
    /// a sorted order), to be found again by Follow; nothing otherwise.
    std::optional<std::int64_t> Anchor(int row);
    /// Where the entry Anchor gave now stands; `row` when it gave none or
    /// the entry is gone.
    int Follow(std::optional<std::int64_t> anchor, int row);

    // --- work in steps ------------------------------------------------------------
    /// Adds to `work` the parts that list the rows `filter` passes in
    /// `order`, in steps of `rows`: in the table's order a read of `rows`
    /// rowids a step on this connection; sorted, the engine's sort run apart
    /// on a connection of its own (at once when the table spans no more
    /// than `rows` rowids). Nothing shown changes until TakeListing; a
    /// listing not taken goes with the next one, or with DropListing.
    void ListInSteps(
        SteppedWork& work, const FilterClause* filter, const RowOrder& order, int rows);
    /// The list ListInSteps made takes the list's place, in its order
    /// (sorted by `field`, which the caller keeps).
    void TakeListing(const TField* field);
    /// The list ListInSteps made in the same order takes the list's place,
    /// as ListAnewKeeping says; returns where entry `current` now stands.
    int TakeListing(std::optional<std::int64_t> current, int fallback);
    void DropListing() { m_listing.reset(); }
    /// Adds to `work` the parts of a find of the next (forward) or previous
    /// row from position `current` (rowid `currentId`, none when it has
    /// gone) that `search` finds, in the order shown, going round once
    /// (FindInOrder), in steps of `rows` rowids searched
    /// or positions walked; `found` holds the answer once the work is
    /// whole. The rows must stay as they are while the work runs.
    void FindInSteps(SteppedWork& work, std::shared_ptr<RowSearch> search, int current,
        std::optional<std::int64_t> currentId, bool forward, int rows,
        std::shared_ptr<std::optional<FoundRow>> found);

private:
    bool sorted() const { return !m_order.Natural(); }
    RowList listed(const FilterClause* filter, const RowOrder& order) const;
    /// `fresh` takes the list's place, `current` and `follow` found again.
    int keeping(RowList fresh, std::optional<std::int64_t> current, int fallback, int* follow);
    /// This data set wrote: a running check may have passed the row.
    void checkAgain();
    /// Where a row not listed goes in the order.
    int positionOf(std::int64_t rowId);
    /// The position of a row in `list`, or -1 when it is not listed.
    int indexIn(RowList& list, std::int64_t rowId);

    TableStore* m_store = nullptr;
    RowList m_list; ///< in the table's order or m_order
    RowOrder m_order; ///< the table's own while no field is given
    const TField* m_sortField = nullptr;
    std::unique_ptr<RowPlacement> m_placement; ///< while sorted
    std::optional<RowList> m_check; ///< the rows being listed anew in steps
    /// The rows being listed in steps for a new order or filter.
    struct Listing {
        RowOrder order;
        std::optional<RowList> list;
        std::unique_ptr<RowPlacement> placement;
    };
    std::shared_ptr<Listing> m_listing;
    bool m_checkAgain = false; ///< a commit came while the check ran
};

} // namespace vandrel
