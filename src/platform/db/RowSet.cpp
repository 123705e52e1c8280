#include "platform/db/RowSet.h"

#include <algorithm>
#include <climits>

#include "platform/db/EDatabaseError.h"
#include "platform/db/TField.h"
#include "platform/db/TableStore.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

const char* const kCannotSort = "Cannot sort the rows by field '%s'";

} // namespace

RowSet::RowSet() = default;
RowSet::~RowSet() = default;

RowOrder RowSet::OrderOf(
    const TField& field, bool descending, const std::vector<FilterField>& fields)
{
    auto column = [&](const TField& f) {
        const auto it = std::find_if(fields.begin(), fields.end(),
            [&](const FilterField& c) { return EqualsIgnoringAsciiCase(c.name, f.FieldName()); });
        if (f.Calculated || it == fields.end()) {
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

void RowSet::Open(TableStore& store, const FilterClause* filter)
{
    // A filtered list costs one scan whatever part of it is read first.
    RowList list = filter ? RowList::Passing(store, filter) : RowList::All(store, kFirstRowIds);
    m_store = &store;
    m_list = std::move(list);
    m_check.reset();
    m_checkAgain = false;
    m_order = {};
    m_sortField = nullptr;
    m_placement.reset();
}

void RowSet::Close()
{
    m_placement.reset();
    m_order = {};
    m_sortField = nullptr;
    m_list = {};
    m_check.reset();
    m_checkAgain = false;
    m_store = nullptr;
}

RowList RowSet::listed(const FilterClause* filter, const RowOrder& order) const
{
    if (!order.Natural()) {
        return RowList::InOrder(*m_store,
            std::make_shared<OrderTable>(
                m_store->Connection(), m_store->Path(), m_store->Table(), order, filter));
    }
    return RowList::Passing(*m_store, filter);
}

void RowSet::SetOrder(const RowOrder& order, const TField* field, const FilterClause* filter)
{
    std::unique_ptr<RowPlacement> placement;
    if (!order.Natural()) {
        placement = std::make_unique<RowPlacement>(
            m_store->Connection(), m_store->Path(), m_store->Table(), order);
    }
    RowList list = listed(filter, order);
    m_order = order;
    m_sortField = field;
    m_placement = std::move(placement);
    m_list = std::move(list);
    m_check.reset();
    m_checkAgain = false;
}

void RowSet::ListAnew(const FilterClause* filter, bool firstScreens)
{
    // Every entry in the table's order: as at opening, the count and the
    // first screens now, the rest as it is wanted.
    m_list = firstScreens && !filter && !sorted() ? RowList::All(*m_store, kFirstRowIds)
                                                  : listed(filter, m_order);
    m_check.reset();
    m_checkAgain = false;
}

int RowSet::ListAnewKeeping(
    const FilterClause* filter, std::optional<std::int64_t> current, int fallback, int* follow)
{
    RowList fresh = listed(filter, m_order);
    m_check.reset();
    m_checkAgain = false;
    return keeping(std::move(fresh), current, fallback, follow);
}

bool RowSet::BeginCheck(const FilterClause* filter)
{
    if (sorted()) {
        return false;
    }
    if (m_check) {
        m_checkAgain = true;
    } else {
        m_check = RowList::Begun(*m_store, filter);
    }
    return true;
}

bool RowSet::ContinueCheck(int rows)
{
    return !m_check || m_check->Continue(rows);
}

int RowSet::TakeCheck(std::optional<std::int64_t> current, int fallback, int* follow, bool* changed)
{
    RowList fresh = std::move(*m_check);
    m_check.reset();
    if (m_checkAgain) {
        m_checkAgain = false;
        m_check = fresh.Again();
    }
    fresh.CountShown();
    *changed = !m_list.Complete() || !fresh.SameChunks(m_list);
    if (!*changed) {
        // Nothing came or went: the list, its rowids read anew, stays.
        return fallback;
    }
    return keeping(std::move(fresh), current, fallback, follow);
}

void RowSet::checkAgain()
{
    if (m_check) {
        m_check = m_check->Again();
    }
}

int RowSet::keeping(RowList fresh, std::optional<std::int64_t> current, int fallback, int* follow)
{
    const auto followId
        = follow && *follow >= 0 ? m_list.RowIdAt(*follow) : std::optional<std::int64_t> {};
    // An entry is found again, or one gone leaves its place to the entry
    // after it: in the table's order, where rowids rise, by halving; sorted,
    // in its old position, as the keys of a gone entry can no longer be read.
    auto indexOf = [&](std::optional<std::int64_t> id, int old) {
        if (fresh.Count() == 0) {
            return -1;
        }
        const int last = fresh.Count() - 1;
        if (id && !sorted()) {
            return std::min(fresh.LowerBound(*id), last);
        }
        if (id) {
            if (const int at = indexIn(fresh, *id); at >= 0) {
                return at;
            }
        }
        return std::clamp(old, 0, last);
    };
    const int at = indexOf(current, fallback);
    if (follow) {
        *follow = indexOf(followId, *follow);
    }
    m_list = std::move(fresh);
    return at;
}

int RowSet::indexIn(RowList& list, std::int64_t rowId)
{
    if (sorted()) {
        // Found by its key in a few reads, as its key orders it, unless
        // another program changed it since the rows were listed: then by
        // the order's own index of rowids.
        const auto at = m_placement->Position(
            static_cast<std::size_t>(list.Count()),
            [&](std::size_t i) { return list.RowIdAt(static_cast<int>(i)).value_or(0); }, rowId);
        if (at < static_cast<std::size_t>(list.Count())
            && list.RowIdAt(static_cast<int>(at)) == rowId) {
            return static_cast<int>(at);
        }
    }
    return list.IndexOf(rowId);
}

int RowSet::positionOf(std::int64_t rowId)
{
    if (sorted()) {
        return static_cast<int>(m_placement->Position(
            static_cast<std::size_t>(Count()),
            [&](std::size_t at) { return m_list.RowIdAt(static_cast<int>(at)).value_or(0); },
            rowId));
    }
    return m_list.LowerBound(rowId);
}

std::optional<int> RowSet::PlaceSaved(std::int64_t rowId, int index, bool inserted, bool passes)
{
    checkAgain();
    if (sorted()) {
        // The saved entry takes its position in the order, wherever that is.
        if (!inserted) {
            m_list.Erase(index);
        }
        if (!passes) {
            return std::nullopt;
        }
        const int at = positionOf(rowId);
        m_list.Insert(at, rowId);
        return at;
    }
    // The list learns of the row from the file: its chunk is counted again.
    const int at = m_list.Recount(rowId);
    // Listed on to place it: the caller places the entry and tells the
    // controls itself, nothing is to be followed.
    m_list.CountShown();
    if (!passes || at < 0) {
        return std::nullopt;
    }
    return at;
}

void RowSet::PlaceDeleted(int index, std::optional<std::int64_t> rowId)
{
    checkAgain();
    if (sorted()) {
        m_list.Erase(index);
    } else if (rowId) {
        m_list.Recount(*rowId);
    } else {
        m_list.RecountPlace(index);
    }
    m_list.CountShown();
}

int RowSet::PlaceRestored(std::int64_t rowId, bool shown)
{
    checkAgain();
    if (sorted()) {
        // Out of the list first: a changed row has a new position.
        int index = IndexOf(rowId);
        if (index >= 0) {
            m_list.Erase(index);
        } else {
            index = Count();
        }
        if (shown) {
            index = positionOf(rowId);
            m_list.Insert(index, rowId);
        }
        return index;
    }
    // The file decides: the row's chunk is counted again.
    const int index = m_list.Recount(rowId);
    m_list.CountShown();
    return index < 0 ? m_list.LowerBound(rowId) : index;
}

std::optional<std::int64_t> RowSet::Anchor(int row)
{
    if (!sorted() || row < 0 || row >= Count()) {
        return std::nullopt;
    }
    return m_list.RowIdAt(row);
}

int RowSet::Follow(std::optional<std::int64_t> anchor, int row)
{
    if (!anchor || !sorted() || (row >= 0 && row < Count() && m_list.RowIdAt(row) == anchor)) {
        return row;
    }
    const int at = IndexOf(*anchor);
    return at < 0 ? row : at;
}

std::optional<FoundRow> RowSet::Find(
    RowSearch& search, int current, std::optional<std::int64_t> currentId, bool forward)
{
    if (sorted()) {
        // In an order of its own the rows after the current one are found
        // among every match, in the order shown.
        // The order is read from the file a block at a time.
        constexpr int kBlock = 4096;
        int blockStart = -1;
        std::vector<std::optional<std::int64_t>> block;
        auto rowAt = [&](std::ptrdiff_t at) {
            const int index = static_cast<int>(at);
            if (blockStart < 0 || index < blockStart
                || index >= blockStart + static_cast<int>(block.size())) {
                blockStart = std::max(0, forward ? index : index - kBlock + 1);
                block = m_list.RowIds(blockStart, kBlock);
            }
            return block[static_cast<std::size_t>(index - blockStart)].value_or(0);
        };
        return FindInOrder(
            static_cast<std::size_t>(Count()), rowAt, search.All(), current, forward);
    }
    m_list.Finish();
    const std::int64_t start = current >= 0 && currentId ? *currentId
        : forward                                        ? INT64_MIN
                                                         : INT64_MAX;
    std::int64_t from = start;
    bool wrapped = false;
    for (;;) {
        const std::optional<std::int64_t> found = search.Adjacent(from, forward);
        if (!found) {
            if (wrapped) {
                return std::nullopt;
            }
            wrapped = true;
            from = forward ? INT64_MIN : INT64_MAX;
            continue;
        }
        if (wrapped && (forward ? *found > start : *found < start)) {
            return std::nullopt;
        }
        if (const int at = m_list.IndexOf(*found); at >= 0) {
            return FoundRow { static_cast<std::size_t>(at), wrapped };
        }
        // A row another program added since the rows were listed is not on show.
        from = *found;
    }
}

} // namespace vandrel
