#include "platform/db/RowSet.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "platform/db/EDatabaseError.h"
#include "platform/db/SteppedWork.h"
#include "platform/db/TField.h"
#include "platform/db/TableStore.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

const char* const kCannotSort = "Cannot sort the rows by field '%s'";
// How long a step of a listing should take at most, the fewest rows a
// step shortened to keep to it lists, and the rows a filtered one lists first.
constexpr std::chrono::milliseconds kStepTime { 8 };
constexpr int kFewestStepRows = 16;
constexpr int kFirstFilteredRows = 256;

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
    // The work a sort in steps does, all of it now.
    SteppedWork work(WorkKind::Sort);
    try {
        ListInSteps(work, filter, order, INT_MAX);
        work.Finish();
    } catch (...) {
        DropListing();
        throw;
    }
    TakeListing(field);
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

// --- work in steps ---------------------------------------------------------------

void RowSet::ListInSteps(
    SteppedWork& work, const FilterClause* filter, const RowOrder& order, int rows)
{
    auto listing = std::make_shared<Listing>();
    listing->order = order;
    m_listing = listing;
    const int step = std::max(rows, 1);
    TableStore& store = *m_store;
    if (order.Natural()) {
        // Each step its own short read: the file is free between them. A
        // filter lists a row for many it reads, however many it passes:
        // its steps begin short and follow the time they take, so that one
        // takes no longer than a step should.
        listing->list = RowList::Begun(store, filter);
        auto rowsNow = std::make_shared<int>(filter ? std::min(step, kFirstFilteredRows) : step);
        work.Then([listing, rowsNow, step] {
            const auto began = SteppedWork::Clock::now();
            const bool whole = listing->list->Continue(*rowsNow);
            const auto took = SteppedWork::Clock::now() - began;
            if (took > kStepTime && *rowsNow >= 2 * kFewestStepRows) {
                *rowsNow /= 2;
            } else if (took < kStepTime / 4 && *rowsNow <= step / 2) {
                *rowsNow *= 2;
            }
            return whole;
        });
        return;
    }
    listing->placement
        = std::make_unique<RowPlacement>(store.Connection(), store.Path(), store.Table(), order);
    auto build = std::make_shared<OrderBuild>(
        store.Path(), store.Table(), order, filter, store.ReadOnly());
    // A table of a step's rows sorts in about a step's time: not worth a thread.
    const auto span = store.RowIdSpan();
    const bool small = !span
        || static_cast<std::uint64_t>(span->second) - static_cast<std::uint64_t>(span->first)
            < static_cast<std::uint64_t>(step);
    work.ThenApart([build] { build->Run(); }, [build] { build->Interrupt(); }, !small);
    work.Then([listing, build, &store] {
        listing->list = RowList::InOrder(
            store, std::make_shared<OrderTable>(store.Connection(), store.Path(), *build));
        return true;
    });
}

void RowSet::TakeListing(const TField* field)
{
    const std::shared_ptr<Listing> listing = std::move(m_listing);
    listing->list->CountShown();
    m_order = listing->order;
    m_sortField = m_order.Natural() ? nullptr : field;
    m_placement = std::move(listing->placement);
    m_list = std::move(*listing->list);
    m_check.reset();
    m_checkAgain = false;
}

int RowSet::TakeListing(std::optional<std::int64_t> current, int fallback)
{
    const std::shared_ptr<Listing> listing = std::move(m_listing);
    listing->list->CountShown();
    m_check.reset();
    m_checkAgain = false;
    return keeping(std::move(*listing->list), current, fallback, nullptr);
}

namespace {

// Where a find stands between its steps.
struct FindState {
    std::shared_ptr<RowSearch> search;
    std::shared_ptr<std::optional<FoundRow>> found;
    bool forward = true;
    int step = 1;
    std::optional<std::pair<std::int64_t, std::int64_t>> span; ///< the rowids searched
    // In the table's order: the rowid searched from, and where it began.
    std::int64_t start = 0;
    std::int64_t from = 0;
    bool wrapped = false;
    // In an order of its own: every match, then the walk of the positions.
    std::vector<std::int64_t> matches;
    std::int64_t collected = INT64_MIN; ///< matches are collected up to this rowid
    struct Stretch {
        std::int64_t at; ///< the next position walked
        std::int64_t end; ///< the last, included
        bool wrapped;
    };
    std::vector<Stretch> walk;
};

// The rowid `step` rowids from `from` towards `end`, or `end` when nearer.
std::int64_t stepTowards(std::int64_t from, std::int64_t end, std::int64_t step, bool forward)
{
    const std::uint64_t distance = forward
        ? static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(from)
        : static_cast<std::uint64_t>(from) - static_cast<std::uint64_t>(end);
    if (distance <= static_cast<std::uint64_t>(step)) {
        return end;
    }
    return forward ? from + step : from - step;
}

} // namespace

void RowSet::FindInSteps(SteppedWork& work, std::shared_ptr<RowSearch> search, int current,
    std::optional<std::int64_t> currentId, bool forward, int rows,
    std::shared_ptr<std::optional<FoundRow>> found)
{
    auto state = std::make_shared<FindState>();
    state->search = std::move(search);
    state->found = std::move(found);
    state->forward = forward;
    state->step = std::max(rows, 1);
    work.Then([this, state] {
        state->span = m_store->RowIdSpan();
        return true;
    });
    if (sorted()) {
        // In an order of its own the rows after the current one are found
        // among every match, in the order shown: the matches are collected
        // a range of rowids at a time, then the order walked a block at a time.
        work.Then([state] {
            if (!state->span || state->collected >= state->span->second) {
                return true;
            }
            const std::int64_t after
                = state->collected < state->span->first ? state->span->first - 1 : state->collected;
            const std::int64_t last = stepTowards(after, state->span->second, state->step, true);
            state->search->AppendWithin(after, last, state->matches);
            state->collected = last;
            return last >= state->span->second;
        });
        work.Then([this, state, current] {
            const auto n = static_cast<std::int64_t>(Count());
            if (state->matches.empty() || n == 0) {
                return true;
            }
            // As FindInOrder: on to the end, then round once from the other
            // end up to the starting row, itself included.
            const std::int64_t from = current;
            const std::int64_t stop = std::clamp<std::int64_t>(from, -1, n);
            if (state->forward) {
                state->walk = { { from + 1, n - 1, false }, { 0, std::min(stop, n - 1), true } };
            } else {
                state->walk = { { std::min(from - 1, n - 1), 0, false },
                    { n - 1, std::max<std::int64_t>(stop, 0), true } };
            }
            return true;
        });
        work.Then([this, state] {
            const bool forward = state->forward;
            while (!state->walk.empty()) {
                FindState::Stretch& stretch = state->walk.front();
                if (forward ? stretch.at > stretch.end : stretch.at < stretch.end) {
                    state->walk.erase(state->walk.begin());
                    continue;
                }
                // A position read costs more than a rowid searched.
                const std::int64_t other = stepTowards(
                    stretch.at, stretch.end, std::max(state->step / 4, 1) - 1, forward);
                const std::int64_t low = std::min(stretch.at, other);
                const std::int64_t count = std::max(stretch.at, other) - low + 1;
                const auto ids = m_list.RowIds(static_cast<int>(low), static_cast<int>(count));
                for (std::int64_t k = 0; k < count; ++k) {
                    const std::int64_t at = forward ? stretch.at + k : stretch.at - k;
                    const auto index = static_cast<std::size_t>(at - low);
                    if (index >= ids.size()) {
                        continue;
                    }
                    const std::int64_t rowId = ids[index].value_or(0);
                    if (std::binary_search(state->matches.begin(), state->matches.end(), rowId)) {
                        *state->found = FoundRow { static_cast<std::size_t>(at), stretch.wrapped };
                        return true;
                    }
                }
                stretch.at = forward ? other + 1 : other - 1;
                return false;
            }
            return true;
        });
        return;
    }
    // Every rowid listed first, so that a found row's position is known.
    work.Then([this, state] { return m_list.Complete() || m_list.Continue(state->step); });
    state->start = current >= 0 && currentId ? *currentId : forward ? INT64_MIN : INT64_MAX;
    state->from = state->start;
    work.Then([this, state] {
        if (!state->span) {
            return true;
        }
        const auto [first, last] = *state->span;
        const bool forward = state->forward;
        // Past the start again after going round: the current row itself
        // is found last.
        const std::int64_t end = forward ? (state->wrapped ? std::min(state->start, last) : last)
                                         : (state->wrapped ? std::max(state->start, first) : first);
        const std::int64_t from = forward ? (state->from < first ? first - 1 : state->from)
                                          : (state->from > last ? last + 1 : state->from);
        if (forward ? from >= end : from <= end) {
            if (state->wrapped) {
                return true;
            }
            state->wrapped = true;
            state->from = forward ? INT64_MIN : INT64_MAX;
            return false;
        }
        const std::int64_t bound = stepTowards(from, end, state->step, forward);
        const std::optional<std::int64_t> hit = state->search->AdjacentWithin(from, bound, forward);
        if (!hit) {
            state->from = bound;
            return false;
        }
        if (const int at = m_list.IndexOf(*hit); at >= 0) {
            *state->found = FoundRow { static_cast<std::size_t>(at), state->wrapped };
            return true;
        }
        // A row another program added since the rows were listed is not on show.
        state->from = *hit;
        return false;
    });
}

} // namespace vandrel
