#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/db/FilterClause.h"

namespace vandrel {

class TableStore;
class OrderTable;

/// Which entry stands at which position among the rows a data set shows.
///
/// In the table's own order (every entry, or those a filter passes) it
/// keeps no rowid per entry: the rows are cut into chunks of a few hundred
/// (ranges of rowids), each kept as the rowid it starts at and how many
/// rows it holds. A row's rowid is read from
/// the file's rowid index when wanted, a chunk at a time, so the list
/// costs the same few hundred kilobytes at ten million entries as at ten
/// thousand. Rows in an order of their own (sorted) are kept by the
/// engine in a temporary table on disk (OrderTable), beside the few
/// this data set placed itself since, so they too cost no memory per entry.
///
/// Every entry in the table's order is listed from its first rows: the
/// rest follows in steps (Continue) or when a row beyond is wanted. The
/// count is taken from the rowid span until the list is whole, at every
/// size, so that no table is counted before its first rows show
/// (exact in a table nothing was deleted from; Continue's caller hears when
/// it turned out otherwise), and its last screens are read from the end,
/// so neither the first rows nor the last wait for the rest.
///
/// The rowids of the chunks read last are kept, so that the rows a
/// person sees keep their positions whatever another program does meanwhile:
/// its changes show when the list is made again, and a row it removed reads
/// as gone. A chunk read anew after that gives its rows as the file now
/// holds them. Throws EDatabaseError with the engine's text; a list being
/// made when the engine refuses is not kept.
class RowList {
public:
    /// Rows a chunk holds when listed.
    static constexpr int kChunkRows = 256;

    RowList() = default;

    /// Every entry of the table in its order; the first `firstRows` listed
    /// now, the count taken from the rowid span until the list is whole.
    static RowList All(TableStore& store, int firstRows);
    /// The entries `filter` passes (null: every entry) in the table's order,
    /// listed whole in one scan.
    static RowList Passing(TableStore& store, const FilterClause* filter);
    /// As Passing, with nothing listed yet: Continue lists it in steps,
    /// each a read of its own. Its count is 0 until it is whole.
    static RowList Begun(TableStore& store, const FilterClause* filter);
    /// A list of the same rows as this one (in the table's order), begun anew.
    RowList Again() const;
    /// These rows, in this order.
    static RowList InOrder(TableStore& store, std::shared_ptr<OrderTable> order);

    /// Rows listed: counted (or estimated) until the list is whole.
    int Count() const { return m_count; }
    /// Whether listing on made the count other than it was (another program
    /// added or removed entries meanwhile, or the count was the rowids'
    /// span), and those who show the rows are yet to hear of it. This
    /// data set's own writes (Recount, Insert, Erase) never set it.
    bool CountMoved() const { return m_countNews != CountNews::None; }
    /// True once for each such change: the list has just moved the count
    /// and the current entry is to be found again; CountMoved stays true.
    bool TakeCountMove();
    /// Those who show the rows have heard of the count.
    void CountShown() { m_countNews = CountNews::None; }
    /// The count is the rowids' span, until the list is whole.
    bool Estimated() const { return m_estimated; }
    bool Complete() const { return m_complete; }
    /// In an order of its own rather than the table's.
    bool Ordered() const { return m_ordered; }

    /// Lists on through the next `span` rowids of a list not yet whole,
    /// from the first row past the last one read: each call reads that
    /// much of the table and no more, however few rows its filter passes
    /// (a stretch of rowids with no row costs nothing). Returns true once
    /// it is whole; the count then is the rows listed.
    bool Continue(int span);
    /// The last rowid the list has read (INT64_MIN: none); the rows after
    /// it are still to be listed.
    std::int64_t ReadThrough() const { return m_read; }
    /// Lists every row still to be listed.
    void Finish();

    /// Whether position `index` is among those listed, listing as far as needed
    /// (false when the list, made whole, turned out shorter).
    bool Reach(int index);
    /// The rowid at `index`; nothing when that position holds no row now.
    std::optional<std::int64_t> RowIdAt(int index);
    /// The rowids of positions first..first+count-1 (up to Count()) in order;
    /// nothing for a position whose row is gone. In the table's order they rise.
    std::vector<std::optional<std::int64_t>> RowIds(int first, int count);

    /// The position of the row, or -1 when it is not listed. Lists the rest
    /// first when needed.
    int IndexOf(std::int64_t rowId);
    /// In the table's order: the position of the row, or of the first listed
    /// after it when it is not listed (Count() when none is). Lists the rest
    /// first when needed.
    int LowerBound(std::int64_t rowId);

    /// In the table's order, after this data set wrote row `rowId` (saved,
    /// added, deleted, restored): its chunk of rows is counted again from
    /// the file, which decides whether the row is listed. Returns its
    /// position, or -1 when it is not listed now. Costs a chunk, not a
    /// listing, for a row among those listed or the last screens read, and
    /// a read from the end for a row past every row known (a new entry);
    /// lists the rest first for any other.
    int Recount(std::int64_t rowId);
    /// As Recount, for the chunk of position `index` whose row has gone.
    void RecountPlace(int index);
    /// A Recount or RecountPlace the engine refused (another program held
    /// the file) is still owed: the list would show the write's row where
    /// it stood before, or a place with no row. Every reading of the list
    /// (and every Recount) makes it good first; so does this. Once made
    /// good, the count has moved (CountMoved). Throws EDatabaseError with
    /// the engine's text, still owing it.
    void Settle();
    /// Whether a refused recount is still owed.
    bool Owing() const { return !m_owed.empty(); }

    /// In an order of its own: `rowId` (not listed) at position `index`.
    void Insert(int index, std::int64_t rowId);
    /// In an order of its own: the row at position `index` leaves the list.
    void Erase(int index);
    /// Rowids read before are read again when next wanted.
    void ReadAnew() { m_kept.clear(); }
    /// Whether the two lists, both whole and in the table's order, hold
    /// the same rows at the same positions, as far as their chunks tell.
    bool SameChunks(const RowList& other) const;

private:
    struct Chunk {
        std::int64_t first = 0; ///< the rowid it starts at
        int start = 0; ///< the position of its first row
        int count = 0;
    };

    /// Lists rowids after the last listed, up to `limit` (-1: all).
    bool listMore(std::int64_t limit);
    /// Adds rowids read in order to the chunks.
    void addToChunks(const std::vector<std::int64_t>& ids);
    void finished();
    /// The chunk holding position `index`, among those listed.
    std::size_t chunkOf(int index) const;
    /// The chunk rowid `rowId` falls in; chunks must exist.
    std::size_t chunkHolding(std::int64_t rowId) const;
    /// The first rowid past chunk `s`.
    std::int64_t endOf(std::size_t s) const;
    /// The rowids of chunk `s`: as kept, or as the file holds them now.
    const std::vector<std::int64_t>& rowIdsOf(std::size_t s);
    /// Keeps `ids` as the rowids of chunk `s`.
    const std::vector<std::int64_t>& keep(std::size_t s, std::vector<std::int64_t> ids);
    /// Reads the rows of chunk `s` anew and moves the positions after it.
    void recountChunk(std::size_t s);
    int recount(std::int64_t rowId);
    void recountPlace(int index);
    /// Whether position `index` of a list not yet whole is among its last
    /// screens, read from the end (when first wanted).
    bool inTail(int index);
    /// Reads the last screens; false when they met the rows listed and the
    /// list was made whole instead. Rows past those the count holds join
    /// it when `counted`; else the count stays, as the screens shown expect.
    bool loadTail(std::int64_t rows, bool counted = false);
    /// Reads the rows after the last one known into the last screens (all
    /// of them when none are read yet); false when there are more than a
    /// few, or the list was made whole instead.
    bool extendTail();
    /// Rows of the last screens past those the count holds join it.
    void countTail();
    /// Lists on until position `index` is listed or the list is whole.
    void listThrough(int index);
    static constexpr int kUnplaced = -2;
    /// The position of `rowId` among the last screens read of a list not
    /// yet whole; -1 when it is not among them.
    int tailIndexOf(std::int64_t rowId) const;
    /// Recount of a row past those listed; kUnplaced when only the whole
    /// list can tell.
    int recountPastListed(std::int64_t rowId);
    /// The first position the last screens of a list not yet whole stand at.
    int tailStart() const { return m_count - static_cast<int>(m_tail.size()); }

    enum class CountNews {
        None,
        Moved, ///< not yet followed
        Followed, ///< followed, not yet shown
    };

    TableStore* m_store = nullptr;
    CountNews m_countNews = CountNews::None;
    const FilterClause* filter() const { return m_filter ? &*m_filter : nullptr; }

    std::optional<FilterClause> m_filter;
    bool m_ordered = false;
    bool m_complete = true;
    bool m_estimated = false;
    int m_count = 0;
    int m_listed = 0; ///< rows in the chunks
    /// The last rowid listed (INT64_MIN: none); the table's order ends there.
    std::int64_t m_last = INT64_MIN;
    /// The last rowid read, listed or not; never before m_last.
    std::int64_t m_read = INT64_MIN;
    /// Of a list not yet whole: the largest rowid its count holds (the end
    /// of the rowid span it was taken from, or of the last screens read).
    std::int64_t m_countedThrough = INT64_MIN;
    std::vector<Chunk> m_chunks;
    /// In an order of its own: the rows, as runs of the order table's
    /// positions and rows placed since, one each (`start` < 0).
    struct Piece {
        std::int64_t start = 0;
        std::int64_t count = 0;
        std::int64_t rowId = 0;
    };
    std::shared_ptr<OrderTable> m_order;
    std::vector<Piece> m_pieces;
    /// The piece holding position `index` (< m_count), and its first position.
    std::pair<std::size_t, std::int64_t> pieceAt(std::int64_t index) const;
    struct KeptChunk {
        std::size_t chunk = 0;
        std::vector<std::int64_t> ids;
    };
    /// In the table's order, the rowids of the chunks read last, the
    /// latest first.
    std::vector<KeptChunk> m_kept;
    /// Of a list not yet whole: its last rowids, read at the first want.
    std::vector<std::int64_t> m_tail;
    /// A recount refused: of the chunk of `rowId`, or when `byRow` is
    /// false of position `index`'s.
    struct Owed {
        bool byRow = true;
        std::int64_t rowId = 0;
        int index = 0;
    };
    /// The recounts refused, in the order the writes were made.
    std::vector<Owed> m_owed;
};

} // namespace vandrel
