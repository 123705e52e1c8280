#include "platform/db/RowList.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/db/RowOrder.h"
#include "platform/db/TableStore.h"

namespace vandrel {

namespace {

// Rowids read in one go while a list is made: a few milliseconds' worth,
// and no more memory than that however long the list.
constexpr std::int64_t kListingStep = 65536;
// The last screens of a list not yet whole, read from the end.
constexpr std::int64_t kTailRows = 1024;
// A chunk that saves made this much longer than it was listed is cut anew.
constexpr int kLongChunk = 4 * RowList::kChunkRows;
// Chunks whose rowids are kept: more than the screens a grid holds.
constexpr std::size_t kKeptChunks = 32;

// Loading starts after a given rowid, so reading from rowid 10 onwards means passing 9. The lowest
// 64-bit value has nothing below it and is returned as it is, since subtracting from it would
// overflow.
std::int64_t before(std::int64_t rowId)
{
    return rowId == INT64_MIN ? INT64_MIN : rowId - 1;
}

int clampCount(std::int64_t n)
{
    return static_cast<int>(std::clamp<std::int64_t>(n, 0, INT_MAX));
}

} // namespace

RowList RowList::All(TableStore& store, int firstRows)
{
    RowList list;
    list.m_store = &store;
    const auto span = store.RowIdSpan();
    if (!span) {
        return list;
    }
    list.m_complete = false;
    if (list.listMore(std::max(firstRows, 1))) {
        list.m_countNews = CountNews::None;
        return list;
    }
    // Rowids are distinct, so the span is never less than the count, and
    // equal to it in a table nothing was deleted from. Counting instead
    // would read the whole rowid index before the first paint: a million
    // entries would start slower than ten million.
    const auto width = static_cast<unsigned long long>(span->second)
        - static_cast<unsigned long long>(span->first) + 1ULL;
    list.m_estimated = true;
    list.m_countedThrough = span->second;
    list.m_count = std::max(
        clampCount(static_cast<std::int64_t>(std::min<unsigned long long>(width, INT_MAX))),
        list.m_listed);
    list.m_countNews = CountNews::None;
    return list;
}

RowList RowList::Passing(TableStore& store, const FilterClause* filter)
{
    RowList list;
    list.m_store = &store;
    if (filter) {
        list.m_filter = *filter;
    }
    list.m_complete = false;
    list.Finish();
    list.m_countNews = CountNews::None;
    return list;
}

RowList RowList::Begun(TableStore& store, const FilterClause* filter)
{
    RowList list;
    list.m_store = &store;
    if (filter) {
        list.m_filter = *filter;
    }
    list.m_complete = false;
    return list;
}

RowList RowList::Again() const
{
    return Begun(*m_store, filter());
}

bool RowList::SameChunks(const RowList& other) const
{
    if (Owing() || other.Owing() || m_count != other.m_count
        || m_chunks.size() != other.m_chunks.size()) {
        return false;
    }
    for (std::size_t s = 0; s < m_chunks.size(); ++s) {
        if (m_chunks[s].first != other.m_chunks[s].first
            || m_chunks[s].count != other.m_chunks[s].count) {
            return false;
        }
    }
    return m_last == other.m_last;
}

RowList RowList::InOrder(TableStore& store, std::shared_ptr<OrderTable> order)
{
    RowList list;
    list.m_store = &store;
    list.m_ordered = true;
    list.m_count = static_cast<int>(order->Count());
    if (list.m_count > 0) {
        list.m_pieces.push_back({ 0, order->Count(), 0 });
    }
    list.m_order = std::move(order);
    return list;
}

std::pair<std::size_t, std::int64_t> RowList::pieceAt(std::int64_t index) const
{
    std::int64_t start = 0;
    for (std::size_t p = 0; p < m_pieces.size(); ++p) {
        if (index < start + m_pieces[p].count) {
            return { p, start };
        }
        start += m_pieces[p].count;
    }
    return { m_pieces.size(), start };
}

void RowList::Insert(int index, std::int64_t rowId)
{
    const Piece row { -1, 1, rowId };
    const auto [p, start] = pieceAt(std::clamp(index, 0, m_count));
    const auto at = m_pieces.begin() + static_cast<std::ptrdiff_t>(p);
    const std::int64_t offset = std::clamp<std::int64_t>(index, 0, m_count) - start;
    if (p == m_pieces.size() || offset == 0) {
        m_pieces.insert(at, row);
    } else {
        // A run split in two around the row.
        const Piece run = *at;
        *at = { run.start, offset, 0 };
        m_pieces.insert(at + 1, { row, { run.start + offset, run.count - offset, 0 } });
    }
    ++m_count;
}

void RowList::Erase(int index)
{
    if (index < 0 || index >= m_count) {
        return;
    }
    const auto [p, start] = pieceAt(index);
    const auto at = m_pieces.begin() + static_cast<std::ptrdiff_t>(p);
    const Piece run = *at;
    const std::int64_t offset = index - start;
    if (run.count == 1) {
        m_pieces.erase(at);
    } else if (offset == 0) {
        *at = { run.start + 1, run.count - 1, 0 };
    } else if (offset == run.count - 1) {
        at->count = run.count - 1;
    } else {
        *at = { run.start, offset, 0 };
        m_pieces.insert(at + 1, { run.start + offset + 1, run.count - offset - 1, 0 });
    }
    --m_count;
}

bool RowList::TakeCountMove()
{
    if (m_countNews != CountNews::Moved) {
        return false;
    }
    m_countNews = CountNews::Followed;
    return true;
}

// --- listing ------------------------------------------------------------------------

bool RowList::listMore(std::int64_t limit)
{
    std::vector<std::int64_t> ids;
    const bool end = m_store->LoadRowIds(ids, filter(), m_read, limit, &m_read);
    addToChunks(ids);
    if (end) {
        finished();
    }
    return end;
}

void RowList::addToChunks(const std::vector<std::int64_t>& ids)
{
    if (ids.empty()) {
        return;
    }
    // The last chunk grows past what was read of it: its rowids kept, when
    // they are all of it, grow with it.
    const std::size_t growing = m_chunks.empty() ? 0 : m_chunks.size() - 1;
    std::vector<std::int64_t> grown;
    for (KeptChunk& k : m_kept) {
        if (k.chunk == growing && !m_chunks.empty()
            && k.ids.size() == static_cast<std::size_t>(m_chunks[growing].count)) {
            grown = std::move(k.ids);
        }
    }
    std::erase_if(m_kept, [&](const KeptChunk& k) { return k.chunk >= growing; });
    std::vector<std::pair<std::size_t, std::size_t>> begun; // chunk, its first id's place
    if (!grown.empty()) {
        const auto more = std::min<std::size_t>(
            ids.size(), static_cast<std::size_t>(kChunkRows - m_chunks[growing].count));
        grown.insert(grown.end(), ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(more));
        keep(growing, std::move(grown));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (m_chunks.empty() || m_chunks.back().count >= kChunkRows) {
            m_chunks.push_back({ ids[i], m_listed, 0 });
            begun.emplace_back(m_chunks.size() - 1, i);
        }
        ++m_chunks.back().count;
        ++m_listed;
        m_last = ids[i];
    }
    m_read = std::max(m_read, m_last);
    // The rowids just read are kept while there is room: a chunk of rows a
    // filter passes few of spans much of the table, and reading it again
    // would read all that lies between its rows.
    for (const auto& [chunk, at] : begun) {
        if (m_kept.size() >= kKeptChunks) {
            break;
        }
        const auto from = ids.begin() + static_cast<std::ptrdiff_t>(at);
        keep(chunk, { from, from + m_chunks[chunk].count });
    }
}

void RowList::finished()
{
    m_complete = true;
    m_estimated = false;
    m_tail.clear();
    m_tail.shrink_to_fit();
    if (m_count != m_listed) {
        m_countNews = CountNews::Moved;
    }
    m_count = m_listed;
}

bool RowList::Continue(int span)
{
    Settle();
    if (m_complete) {
        return true;
    }
    // A stretch of rowids deleted is passed over whole: the span starts at
    // the next row there is.
    const std::optional<std::int64_t> next = m_store->NextRowId(m_read);
    if (!next) {
        finished();
        return true;
    }
    const std::int64_t more = std::max(span, 1) - 1;
    const std::int64_t through = *next > INT64_MAX - more ? INT64_MAX : *next + more;
    std::vector<std::int64_t> ids;
    m_store->LoadRowIdsWithin(ids, filter(), m_read, through);
    addToChunks(ids);
    // On from the last row read, not the last listed: the rows between
    // did not pass, and are not read again.
    m_read = through;
    if (!m_store->NextRowId(m_read)) {
        finished();
    } else if (!m_tail.empty() && m_read >= m_tail.front()) {
        // Listed up to the last screens: the rest is no more than those.
        Finish();
    }
    return m_complete;
}

void RowList::Finish()
{
    Settle();
    while (!m_complete) {
        listMore(kListingStep);
    }
}

// Asks for at least a full listing step, so that nearby requests do not cost a query each. With
// 1,000 rows listed, place 1,500 asks for 65,536 more, and place 100,000 for 99,001.
void RowList::listThrough(int index)
{
    while (!m_complete && index >= m_listed) {
        Continue(static_cast<int>(std::max<std::int64_t>(index + 1 - m_listed, kListingStep)));
    }
}

bool RowList::loadTail(std::int64_t rows, bool counted)
{
    m_store->LoadLastRowIds(m_tail, rows);
    if (!m_tail.empty() && m_tail.front() <= m_last) {
        // The last screens reach back into the rows listed: a table this
        // short is listed whole instead, or a row would stand twice.
        Finish();
        return false;
    }
    if (counted) {
        countTail();
    } else if (!m_tail.empty()) {
        // The estimate stands for them: the last row read stays last.
        m_countedThrough = std::max(m_countedThrough, m_tail.back());
    }
    return true;
}

bool RowList::extendTail()
{
    if (m_tail.empty()) {
        return loadTail(kTailRows, true);
    }
    std::vector<std::int64_t> ids;
    if (!m_store->LoadRowIds(ids, filter(), m_tail.back(), kTailRows)) {
        return false;
    }
    m_tail.insert(m_tail.end(), ids.begin(), ids.end());
    countTail();
    return true;
}

void RowList::countTail()
{
    // Added since the count was taken, by this data set or another program:
    // the span the count came from did not reach them.
    const auto past = std::upper_bound(m_tail.begin(), m_tail.end(), m_countedThrough);
    m_count = clampCount(static_cast<std::int64_t>(m_count) + (m_tail.end() - past));
    if (!m_tail.empty()) {
        m_countedThrough = std::max(m_countedThrough, m_tail.back());
    }
}

bool RowList::inTail(int index)
{
    // A read of a few rows just before the last screens (a block of the
    // grid's, which starts up to a chunk before) reads them from the end
    // too, instead of listing the rest.
    const std::int64_t fromEnd = static_cast<std::int64_t>(m_count) - index;
    if (m_estimated && fromEnd <= kTailRows + kChunkRows
        && fromEnd > static_cast<std::int64_t>(m_tail.size())) {
        loadTail(std::max(kTailRows, fromEnd) + kChunkRows);
    }
    return !m_tail.empty() && index >= tailStart() && index < m_count;
}

// --- reading --------------------------------------------------------------------------

std::size_t RowList::chunkOf(int index) const
{
    const auto at = std::upper_bound(
        m_chunks.begin(), m_chunks.end(), index, [](int i, const Chunk& s) { return i < s.start; });
    return static_cast<std::size_t>(std::max<long>(at - m_chunks.begin() - 1, 0));
}

std::size_t RowList::chunkHolding(std::int64_t rowId) const
{
    const auto at = std::upper_bound(m_chunks.begin(), m_chunks.end(), rowId,
        [](std::int64_t id, const Chunk& s) { return id < s.first; });
    return static_cast<std::size_t>(std::max<long>(at - m_chunks.begin() - 1, 0));
}

std::int64_t RowList::endOf(std::size_t s) const
{
    return s + 1 < m_chunks.size() ? before(m_chunks[s + 1].first) : m_last;
}

const std::vector<std::int64_t>& RowList::keep(std::size_t s, std::vector<std::int64_t> ids)
{
    std::erase_if(m_kept, [&](const KeptChunk& k) { return k.chunk == s; });
    if (m_kept.size() >= kKeptChunks) {
        m_kept.pop_back();
    }
    m_kept.insert(m_kept.begin(), { s, std::move(ids) });
    return m_kept.front().ids;
}

const std::vector<std::int64_t>& RowList::rowIdsOf(std::size_t s)
{
    for (std::size_t i = 0; i < m_kept.size(); ++i) {
        if (m_kept[i].chunk == s) {
            std::rotate(m_kept.begin(), m_kept.begin() + static_cast<long>(i),
                m_kept.begin() + static_cast<long>(i) + 1);
            return m_kept.front().ids;
        }
    }
    const Chunk& chunk = m_chunks[s];
    std::vector<std::int64_t> ids;
    if (chunk.count > 0) {
        m_store->LoadRowIds(ids, filter(), before(chunk.first), chunk.count);
        // Rows another program removed let the next chunk's in: not ours.
        const std::int64_t end = endOf(s);
        ids.erase(std::upper_bound(ids.begin(), ids.end(), end), ids.end());
    }
    return keep(s, std::move(ids));
}

bool RowList::Reach(int index)
{
    Settle();
    if (index < 0) {
        return false;
    }
    if (m_ordered || index < m_listed) {
        return index < m_count;
    }
    if (inTail(index)) {
        return true;
    }
    listThrough(index);
    return index < m_count;
}

std::optional<std::int64_t> RowList::RowIdAt(int index)
{
    const auto ids = RowIds(index, 1);
    return ids.empty() ? std::nullopt : ids.front();
}

std::vector<std::optional<std::int64_t>> RowList::RowIds(int first, int count)
{
    Settle();
    std::vector<std::optional<std::int64_t>> out;
    if (first < 0 || count <= 0) {
        return out;
    }
    if (m_ordered) {
        const std::int64_t end = std::min<std::int64_t>(std::int64_t { first } + count, m_count);
        std::vector<std::int64_t> ids;
        auto [p, start] = pieceAt(first);
        for (std::int64_t i = first; i < end && p < m_pieces.size(); ++p) {
            const Piece& piece = m_pieces[p];
            const std::int64_t from = i - start;
            const std::int64_t n = std::min(piece.count - from, end - i);
            if (piece.start < 0) {
                ids.push_back(piece.rowId);
            } else {
                m_order->AppendRowIds(piece.start + from, n, ids);
            }
            i += n;
            start += piece.count;
        }
        out.assign(ids.begin(), ids.end());
        return out;
    }
    for (int i = first; i < m_count && i - first < count;) {
        if (i < m_listed) {
            const std::size_t s = chunkOf(i);
            const Chunk chunk = m_chunks[s];
            const std::vector<std::int64_t>& ids = rowIdsOf(s);
            for (; i < chunk.start + chunk.count && i < m_count && i - first < count; ++i) {
                const auto at = static_cast<std::size_t>(i - chunk.start);
                out.push_back(at < ids.size() ? std::optional(ids[at]) : std::nullopt);
            }
            continue;
        }
        if (m_complete) {
            break;
        }
        if (inTail(i)) {
            for (; i < m_count && i - first < count; ++i) {
                out.emplace_back(m_tail[static_cast<std::size_t>(i - tailStart())]);
            }
            continue;
        }
        listThrough(i);
        if (m_complete && i >= m_listed) {
            break;
        }
    }
    return out;
}

int RowList::IndexOf(std::int64_t rowId)
{
    Settle();
    if (m_ordered) {
        // A row placed since is among the pieces; any other is found by
        // its position in the order table, if a run still holds it.
        std::int64_t start = 0;
        for (const Piece& piece : m_pieces) {
            if (piece.start < 0 && piece.rowId == rowId) {
                return static_cast<int>(start);
            }
            start += piece.count;
        }
        const std::optional<std::int64_t> stored
            = m_order ? m_order->PositionOf(rowId) : std::nullopt;
        if (!stored) {
            return -1;
        }
        start = 0;
        for (const Piece& piece : m_pieces) {
            if (piece.start >= 0 && *stored >= piece.start && *stored < piece.start + piece.count) {
                return static_cast<int>(start + *stored - piece.start);
            }
            start += piece.count;
        }
        return -1;
    }
    if (!m_complete && !m_chunks.empty() && rowId >= m_chunks.front().first && rowId <= m_last) {
        // Among the rows listed: found without listing the rest.
    } else if (const int tail = tailIndexOf(rowId); tail >= 0) {
        return tail;
    } else {
        Finish();
    }
    if (m_chunks.empty() || rowId < m_chunks.front().first || rowId > m_last) {
        return -1;
    }
    const std::size_t s = chunkHolding(rowId);
    const std::vector<std::int64_t>& ids = rowIdsOf(s);
    const auto at = std::lower_bound(ids.begin(), ids.end(), rowId);
    if (at == ids.end() || *at != rowId) {
        return -1;
    }
    return m_chunks[s].start + static_cast<int>(at - ids.begin());
}

int RowList::LowerBound(std::int64_t rowId)
{
    Settle();
    if (m_complete || m_chunks.empty() || rowId > m_last) {
        Finish();
    }
    if (m_chunks.empty() || rowId <= m_chunks.front().first) {
        return 0;
    }
    if (rowId > m_last) {
        return m_count;
    }
    const std::size_t s = chunkHolding(rowId);
    const Chunk& chunk = m_chunks[s];
    const std::vector<std::int64_t>& ids = rowIdsOf(s);
    const auto at = std::lower_bound(ids.begin(), ids.end(), rowId);
    return chunk.start + std::min(static_cast<int>(at - ids.begin()), chunk.count);
}

// --- this data set's writes -------------------------------------------------------------

void RowList::Settle()
{
    if (m_owed.empty()) {
        return;
    }
    // Taken out while made good: the recounts read the list themselves.
    std::vector<Owed> owed = std::exchange(m_owed, {});
    for (std::size_t i = 0; i < owed.size(); ++i) {
        try {
            if (owed[i].byRow) {
                recount(owed[i].rowId);
            } else {
                recountPlace(owed[i].index);
            }
        } catch (...) {
            m_owed.insert(
                m_owed.begin(), owed.begin() + static_cast<std::ptrdiff_t>(i), owed.end());
            throw;
        }
        // The caller placed its entry by the list as it was: it finds it again.
        m_countNews = CountNews::Moved;
    }
}

int RowList::Recount(std::int64_t rowId)
{
    try {
        Settle();
        return recount(rowId);
    } catch (...) {
        m_owed.push_back({ true, rowId, 0 });
        throw;
    }
}

void RowList::RecountPlace(int index)
{
    try {
        Settle();
        recountPlace(index);
    } catch (...) {
        m_owed.push_back({ false, 0, index });
        throw;
    }
}

int RowList::recount(std::int64_t rowId)
{
    if (!m_complete && !m_chunks.empty() && rowId > m_last) {
        // Past the rows listed: a row among the last screens read, or past
        // them (a new entry), is looked up alone; anything else waits for the
        // list, as only the whole list knows where it stands among rows
        // another program may have added or removed meanwhile.
        if (const int at = recountPastListed(rowId); at != kUnplaced) {
            return at;
        }
    }
    if (m_complete || m_chunks.empty() || rowId > m_last) {
        Finish();
    }
    if (m_chunks.empty()) {
        m_chunks.push_back({ rowId, 0, 0 });
    }
    m_chunks.front().first = std::min(m_chunks.front().first, rowId);
    m_last = std::max(m_last, rowId);
    m_read = std::max(m_read, m_last);
    recountChunk(chunkHolding(rowId));
    return IndexOf(rowId);
}

void RowList::recountPlace(int index)
{
    if (index >= m_listed) {
        Finish();
    }
    if (index >= 0 && index < m_listed) {
        recountChunk(chunkOf(index));
    }
}

void RowList::recountChunk(std::size_t s)
{
    const std::int64_t end = endOf(s);
    std::vector<std::int64_t> ids;
    std::int64_t after = before(m_chunks[s].first);
    for (;;) {
        const std::size_t read = ids.size();
        const bool tableEnd = m_store->LoadRowIds(ids, filter(), after, kLongChunk);
        if (tableEnd || ids.size() == read || ids.back() > end) {
            break;
        }
        after = ids.back();
    }
    ids.erase(std::upper_bound(ids.begin(), ids.end(), end), ids.end());
    const int moved = static_cast<int>(ids.size()) - m_chunks[s].count;
    m_chunks[s].count = static_cast<int>(ids.size());
    for (std::size_t later = s + 1; later < m_chunks.size(); ++later) {
        m_chunks[later].start += moved;
    }
    m_listed += moved;
    m_count = m_complete ? m_listed : std::max(m_count + moved, m_listed);
    if (static_cast<int>(ids.size()) > kLongChunk) {
        // Many entries added in one place: cut into chunks anew, so that reading
        // one of them still reads only a chunk.
        std::vector<Chunk> cut;
        for (std::size_t i = 0; i < ids.size(); i += kChunkRows) {
            cut.push_back(
                { i == 0 ? m_chunks[s].first : ids[i], m_chunks[s].start + static_cast<int>(i),
                    static_cast<int>(std::min<std::size_t>(kChunkRows, ids.size() - i)) });
        }
        m_chunks.erase(m_chunks.begin() + static_cast<long>(s));
        m_chunks.insert(m_chunks.begin() + static_cast<long>(s), cut.begin(), cut.end());
        // The chunks after it have other numbers now.
        m_kept.clear();
        return;
    }
    keep(s, std::move(ids));
}

int RowList::tailIndexOf(std::int64_t rowId) const
{
    const auto at = std::lower_bound(m_tail.begin(), m_tail.end(), rowId);
    if (m_complete || at == m_tail.end() || *at != rowId) {
        return -1;
    }
    return tailStart() + static_cast<int>(at - m_tail.begin());
}

int RowList::recountPastListed(std::int64_t rowId)
{
    if (rowId > (m_tail.empty() ? m_last : m_tail.back())) {
        // Past every row known, as a new entry stands: the rows after the
        // last known are read from the end, those another program added
        // meanwhile with it, so it stands where the file has it without
        // the rest being listed.
        if (!extendTail() || m_complete) {
            return kUnplaced;
        }
        if (m_tail.empty() || rowId > m_tail.back()) {
            // Removed by another program as soon as it was written.
            return -1;
        }
    }
    const auto at = std::lower_bound(m_tail.begin(), m_tail.end(), rowId);
    if (at == m_tail.end() || *at != rowId) {
        return kUnplaced;
    }
    std::vector<std::int64_t> found;
    m_store->LoadRowIds(found, filter(), before(rowId), 1);
    if (!found.empty() && found.front() == rowId) {
        return tailStart() + static_cast<int>(at - m_tail.begin());
    }
    m_tail.erase(at);
    --m_count;
    return -1;
}

} // namespace vandrel
