#include "platform/db/RowBlocks.h"

#include <algorithm>
#include <cstdint>

#include "platform/db/RowList.h"
#include "platform/db/TableStore.h"

namespace vandrel {

namespace {

// A screen seldom spans more than two blocks; a few screens are kept.
constexpr std::size_t kKeptBlocks = 8;
// Rows this many rowids apart on average cost less read by rowid, one by
// one, than by a range query that reads those between.
constexpr std::uint64_t kSparseRowsApart = 8;

} // namespace

RowBlocks::RowBlocks(RecordBuffer empty, Fill fill, Calculate calculate)
    : m_empty(std::move(empty))
    , m_fill(std::move(fill))
    , m_calculate(std::move(calculate))
{
}

bool RowBlocks::Holds(int index) const
{
    return keptAt(index) < m_blocks.size();
}

std::size_t RowBlocks::keptAt(int index) const
{
    const int first = FirstOf(index);
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (m_blocks[i]->first == first
            && index - first < static_cast<int>(m_blocks[i]->records.size())) {
            return i;
        }
    }
    return m_blocks.size();
}

RowBlocks::Row RowBlocks::Read(TableStore& store, RowList& rows, int index)
{
    const int first = FirstOf(index);
    if (const std::size_t kept = keptAt(index); kept < m_blocks.size()) {
        std::rotate(m_blocks.begin(), m_blocks.begin() + static_cast<long>(kept),
            m_blocks.begin() + static_cast<long>(kept) + 1);
    } else {
        // A block read shorter, before a new entry's position joined it, is read anew.
        std::erase_if(m_blocks, [&](const std::unique_ptr<Block>& b) { return b->first == first; });
        std::unique_ptr<Block> block = readBlock(store, rows, index);
        for (RecordBuffer& record : block->records) {
            if (m_calculate) {
                m_calculate(record);
            }
        }
        m_blocks.insert(m_blocks.begin(), std::move(block));
        if (m_blocks.size() > kKeptBlocks) {
            m_blocks.pop_back();
        }
    }
    const Block& block = *m_blocks.front();
    const auto at = static_cast<std::size_t>(index - first);
    return { block.records[at], block.stored[at], block.rowIds[at] };
}

std::unique_ptr<RowBlocks::Block> RowBlocks::readBlock(
    TableStore& store, RowList& rows, int index) const
{
    auto block = std::make_unique<Block>();
    block->first = FirstOf(index);
    const int shown = std::max(std::min(block->first + kBlockRows, rows.Count()), index + 1);
    block->rowIds = rows.RowIds(block->first, shown - block->first);
    // Places counted but without a row now stay empty.
    block->rowIds.resize(static_cast<std::size_t>(shown - block->first));
    block->records.assign(block->rowIds.size(), m_empty);
    block->stored.resize(block->rowIds.size());
    auto fill = [&](std::size_t row, std::vector<FieldValue>& values, StoredRow&& stored) {
        m_fill(block->records[row], values);
        block->stored[row] = std::move(stored);
    };
    auto oneByOne = [&] {
        std::vector<FieldValue> values;
        for (std::size_t row = 0; row < block->rowIds.size(); ++row) {
            StoredRow stored;
            if (block->rowIds[row] && store.FetchRow(*block->rowIds[row], values, &stored)) {
                fill(row, values, std::move(stored));
            }
        }
    };
    if (rows.Ordered()) {
        // Rows in an order of their own are read one by one, by rowid.
        oneByOne();
        return block;
    }
    const auto& ids = block->rowIds;
    const auto firstId
        = std::find_if(ids.begin(), ids.end(), [](const auto& id) { return id.has_value(); });
    if (firstId == ids.end()) {
        return block;
    }
    const auto lastId
        = std::find_if(ids.rbegin(), ids.rend(), [](const auto& id) { return id.has_value(); });
    // Rows a filter passes few of lie far apart: a range query would read
    // every row between them, the whole table for a day in thirty years.
    const auto span = static_cast<std::uint64_t>(**lastId) - static_cast<std::uint64_t>(**firstId);
    if (span / kSparseRowsApart >= ids.size()) {
        oneByOne();
        return block;
    }
    // The block's rowids rise, so one range query brings them all; rows of
    // the range that the list does not hold are passed over.
    std::size_t next = 0;
    store.FetchRange(**firstId, **lastId,
        [&](std::int64_t id, std::vector<FieldValue>&& values, StoredRow&& stored) {
            while (next < ids.size() && (!ids[next] || *ids[next] < id)) {
                ++next;
            }
            if (next < ids.size() && ids[next] == id) {
                fill(next++, values, std::move(stored));
            }
        });
    return block;
}

void RowBlocks::Replace(int index, const RecordBuffer& record, const StoredRow& stored)
{
    const int first = FirstOf(index);
    for (auto& block : m_blocks) {
        const auto at = static_cast<std::size_t>(index - first);
        if (block->first == first && at < block->records.size()) {
            block->records[at] = record;
            block->stored[at] = stored;
        }
    }
}

bool RowBlocks::ReplaceRow(
    int index, std::int64_t rowId, const RecordBuffer& record, const StoredRow& stored)
{
    const int first = FirstOf(index);
    bool replaced = false;
    for (auto& block : m_blocks) {
        const auto at = static_cast<std::size_t>(index - first);
        if (block->first == first && at < block->records.size() && block->rowIds[at] == rowId) {
            block->records[at] = record;
            block->stored[at] = stored;
            replaced = true;
        }
    }
    return replaced;
}

} // namespace vandrel
