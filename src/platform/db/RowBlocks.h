#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/db/FieldValue.h"
#include "platform/db/StoredValue.h"

namespace vandrel {

class RowList;
class TableStore;

/// The rows of a row list as the fields read them, read a block of
/// neighbours at a time, the last few blocks kept: a screen costs one or two
/// range queries, and painting it again costs none. Each record's
/// calculated fields are computed once, as its block is read, not at every
/// reading of it. A position whose row has gone from the file reads as an
/// empty record.
class RowBlocks {
public:
    static constexpr int kBlockRows = 64;
    /// The first position of the block holding position `index`.
    static int FirstOf(int index) { return index / kBlockRows * kBlockRows; }

    /// Puts a row's bound values (bound order) into a record of fields.
    using Fill = std::function<void(RecordBuffer& record, std::vector<FieldValue>& values)>;
    /// Computes a record's calculated fields.
    using Calculate = std::function<void(RecordBuffer& record)>;

    struct Row {
        const RecordBuffer& record;
        const StoredRow& stored; ///< its columns as they were read
        std::optional<std::int64_t> rowId; ///< none for a position the list has no row at
    };

    /// `empty`: a record with no value set, as a row without one reads.
    RowBlocks(RecordBuffer empty, Fill fill, Calculate calculate = {});

    /// Whether the block of position `index` is kept.
    bool Holds(int index) const;
    /// The row at position `index` of `rows` (which may be its last position and
    /// one beyond, for a new entry standing there), reading its block when
    /// it is not kept. Throws EDatabaseError with the engine's text.
    Row Read(TableStore& store, RowList& rows, int index);
    /// The row at position `index` as the file holds it now (its calculated
    /// fields computed), in a kept block.
    void Replace(int index, const RecordBuffer& record, const StoredRow& stored);
    /// As Replace, only where the kept block has row `rowId` at `index`;
    /// false when no kept block does (nothing changed then).
    bool ReplaceRow(
        int index, std::int64_t rowId, const RecordBuffer& record, const StoredRow& stored);
    /// Every kept block: read again when next wanted.
    void Forget() { m_blocks.clear(); }

private:
    struct Block {
        int first = 0; ///< the position of its first row
        std::vector<RecordBuffer> records;
        std::vector<StoredRow> stored;
        std::vector<std::optional<std::int64_t>> rowIds;
    };

    /// Which kept block holds position `index`; the number kept when none does.
    std::size_t keptAt(int index) const;
    std::unique_ptr<Block> readBlock(TableStore& store, RowList& rows, int index) const;

    RecordBuffer m_empty;
    Fill m_fill;
    Calculate m_calculate;
    std::vector<std::unique_ptr<Block>> m_blocks; ///< the latest first
};

} // namespace vandrel
