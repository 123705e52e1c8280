/*
 * Decides, from one constant table of state and operation, whether a data set may do something,
 * which state follows and what happens to its pending entry. Look indexes the table, Require turns
 * a refused row into an EDatabaseError, and Apply goes through Require before it changes the
 * state. The table names what becomes of the pending entry; copying, saving or dropping it is left
 * to the caller. Where a row says Settled, the caller has to post or cancel first and then apply
 * the operation from browse state. BeginCalc and EndCalc bracket a calculation and share one
 * remembered state.
 */
#include "platform/db/EditStateMachine.h"

#include <array>

#include "platform/db/EDatabaseError.h"

namespace vandrel {

namespace {

using S = DataSetState;
using O = DataSetOperation;
using P = PendingEntry;

// The rows hold these texts as plain pointers. They point to string literals, which live as long
// as the program, so a row can be handed out by reference without any ownership.
constexpr const char* kClosed = EditStateMachine::kClosed;
constexpr const char* kNotEditing = EditStateMachine::kNotEditing;
constexpr const char* kNotBrowsing = EditStateMachine::kNotBrowsing;
constexpr const char* kNotCalculating = "Dataset not computing calculated fields";
constexpr bool Y = true;
constexpr bool N = false;

// A refused operation names `from` as its `to`: nothing changes.
// clang-format off
constexpr std::array kTable = {
    //                 from        operation     allowed to          pending      refusal
    DataSetTransition{ S::Inactive, O::Open,      Y, S::Browse,     P::None,     nullptr },
    DataSetTransition{ S::Inactive, O::Close,     Y, S::Inactive,   P::None,     nullptr },
    DataSetTransition{ S::Inactive, O::Edit,      N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::Insert,    N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::Post,      N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::Cancel,    N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::Delete,    N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::Move,      N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::Undo,      N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::Refresh,   N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::SetField,  N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::BeginCalc, N, S::Inactive,   P::None,     kClosed },
    DataSetTransition{ S::Inactive, O::EndCalc,   N, S::Inactive,   P::None,     kClosed },

    DataSetTransition{ S::Browse,   O::Open,      Y, S::Browse,     P::None,     nullptr },
    DataSetTransition{ S::Browse,   O::Close,     Y, S::Inactive,   P::None,     nullptr },
    DataSetTransition{ S::Browse,   O::Edit,      Y, S::Edit,       P::Copied,   nullptr },
    DataSetTransition{ S::Browse,   O::Insert,    Y, S::Insert,     P::Emptied,  nullptr },
    DataSetTransition{ S::Browse,   O::Post,      N, S::Browse,     P::None,     kNotEditing },
    DataSetTransition{ S::Browse,   O::Cancel,    Y, S::Browse,     P::None,     nullptr },
    DataSetTransition{ S::Browse,   O::Delete,    Y, S::Browse,     P::None,     nullptr },
    DataSetTransition{ S::Browse,   O::Move,      Y, S::Browse,     P::None,     nullptr },
    DataSetTransition{ S::Browse,   O::Undo,      Y, S::Browse,     P::None,     nullptr },
    DataSetTransition{ S::Browse,   O::Refresh,   Y, S::Browse,     P::None,     nullptr },
    DataSetTransition{ S::Browse,   O::SetField,  N, S::Browse,     P::None,     kNotEditing },
    DataSetTransition{ S::Browse,   O::BeginCalc, Y, S::CalcFields, P::None,     nullptr },
    DataSetTransition{ S::Browse,   O::EndCalc,   N, S::Browse,     P::None,     kNotCalculating },

    DataSetTransition{ S::Edit,     O::Open,      Y, S::Edit,       P::Kept,     nullptr },
    DataSetTransition{ S::Edit,     O::Close,     Y, S::Inactive,   P::Dropped,  nullptr },
    DataSetTransition{ S::Edit,     O::Edit,      Y, S::Edit,       P::Kept,     nullptr },
    DataSetTransition{ S::Edit,     O::Insert,    Y, S::Insert,     P::Settled,  nullptr },
    DataSetTransition{ S::Edit,     O::Post,      Y, S::Browse,     P::Written,  nullptr },
    DataSetTransition{ S::Edit,     O::Cancel,    Y, S::Browse,     P::Dropped,  nullptr },
    DataSetTransition{ S::Edit,     O::Delete,    Y, S::Browse,     P::Dropped,  nullptr },
    DataSetTransition{ S::Edit,     O::Move,      Y, S::Browse,     P::Settled,  nullptr },
    DataSetTransition{ S::Edit,     O::Undo,      N, S::Edit,       P::Kept,     kNotBrowsing },
    DataSetTransition{ S::Edit,     O::Refresh,   N, S::Edit,       P::Kept,     nullptr },
    DataSetTransition{ S::Edit,     O::SetField,  Y, S::Edit,       P::Kept,     nullptr },
    DataSetTransition{ S::Edit,     O::BeginCalc, Y, S::CalcFields, P::Kept,     nullptr },
    DataSetTransition{ S::Edit,     O::EndCalc,   N, S::Edit,       P::Kept,     kNotCalculating },

    DataSetTransition{ S::Insert,   O::Open,      Y, S::Insert,     P::Kept,     nullptr },
    DataSetTransition{ S::Insert,   O::Close,     Y, S::Inactive,   P::Dropped,  nullptr },
    DataSetTransition{ S::Insert,   O::Edit,      Y, S::Insert,     P::Kept,     nullptr },
    DataSetTransition{ S::Insert,   O::Insert,    Y, S::Insert,     P::Settled,  nullptr },
    DataSetTransition{ S::Insert,   O::Post,      Y, S::Browse,     P::Written,  nullptr },
    DataSetTransition{ S::Insert,   O::Cancel,    Y, S::Browse,     P::Dropped,  nullptr },
    // A new entry is not in the file yet: deleting it drops it.
    DataSetTransition{ S::Insert,   O::Delete,    Y, S::Browse,     P::Dropped,  nullptr },
    DataSetTransition{ S::Insert,   O::Move,      Y, S::Browse,     P::Settled,  nullptr },
    DataSetTransition{ S::Insert,   O::Undo,      N, S::Insert,     P::Kept,     kNotBrowsing },
    DataSetTransition{ S::Insert,   O::Refresh,   N, S::Insert,     P::Kept,     nullptr },
    DataSetTransition{ S::Insert,   O::SetField,  Y, S::Insert,     P::Kept,     nullptr },
    DataSetTransition{ S::Insert,   O::BeginCalc, Y, S::CalcFields, P::Kept,     nullptr },
    DataSetTransition{ S::Insert,   O::EndCalc,   N, S::Insert,     P::Kept,     kNotCalculating },

    // Computing a record's calculated fields is no time to change the data set.
    DataSetTransition{ S::CalcFields, O::Open,      N, S::CalcFields, P::Kept,   kNotBrowsing },
    DataSetTransition{ S::CalcFields, O::Close,     N, S::CalcFields, P::Kept,   kNotBrowsing },
    DataSetTransition{ S::CalcFields, O::Edit,      N, S::CalcFields, P::Kept,   kNotBrowsing },
    DataSetTransition{ S::CalcFields, O::Insert,    N, S::CalcFields, P::Kept,   kNotBrowsing },
    DataSetTransition{ S::CalcFields, O::Post,      N, S::CalcFields, P::Kept,   kNotEditing },
    DataSetTransition{ S::CalcFields, O::Cancel,    N, S::CalcFields, P::Kept,   kNotEditing },
    DataSetTransition{ S::CalcFields, O::Delete,    N, S::CalcFields, P::Kept,   kNotBrowsing },
    DataSetTransition{ S::CalcFields, O::Move,      N, S::CalcFields, P::Kept,   kNotBrowsing },
    DataSetTransition{ S::CalcFields, O::Undo,      N, S::CalcFields, P::Kept,   kNotBrowsing },
    DataSetTransition{ S::CalcFields, O::Refresh,   N, S::CalcFields, P::Kept,   nullptr },
    // Only calculated fields: the record's stored values are read, not edited.
    DataSetTransition{ S::CalcFields, O::SetField,  Y, S::CalcFields, P::Kept,   nullptr },
    DataSetTransition{ S::CalcFields, O::BeginCalc, N, S::CalcFields, P::Kept,   kNotBrowsing },
    // `to` is the state BeginCalc left.
    DataSetTransition{ S::CalcFields, O::EndCalc,   Y, S::CalcFields, P::Kept,   nullptr },
};
// clang-format on

constexpr std::size_t kOperations = static_cast<std::size_t>(O::EndCalc) + 1;

// Proves at compile time that row i belongs to state i / kOperations and operation i %
// kOperations, which is the arithmetic Look relies on. With 13 operations, row 30 must be state 2
// and operation 4, Edit and Post. A row moved, repeated or left out stops the build instead of
// answering for the wrong operation.
constexpr bool laidOut()
{
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (static_cast<std::size_t>(kTable[i].from) != i / kOperations
            || static_cast<std::size_t>(kTable[i].operation) != i % kOperations) {
            return false;
        }
    }
    // The loop alone would accept a table that ends early, so the size is checked too: 13
    // operations times 5 states is 65 rows. Both counts are taken from the last enumerators, so
    // EndCalc and CalcFields must stay last in their enums; a value added after either would not
    // be counted here.
    return kTable.size() == kOperations * (static_cast<std::size_t>(S::CalcFields) + 1);
}
static_assert(laidOut(), "one row per state and operation, in the enums' order");

} // namespace

// The span refers to the constant table itself, so it stays valid for the whole run and nothing is
// copied.
std::span<const DataSetTransition> EditStateMachine::Table()
{
    return kTable;
}

const DataSetTransition& EditStateMachine::Look(DataSetOperation operation) const
{
    // The state picks a block of rows and the operation the row within it: Edit (2) with Post (4)
    // gives 2 * 13 + 4 = 30. There is no search and no bounds check; the static_assert on the
    // layout is what makes the index right.
    return kTable[static_cast<std::size_t>(m_state) * kOperations
        + static_cast<std::size_t>(operation)];
}

const DataSetTransition& EditStateMachine::Require(DataSetOperation operation) const
{
    const DataSetTransition& t = Look(operation);
    if (!t.allowed) {
        // Rows without a refusal text, such as Refresh while an entry is pending, still throw
        // here, with the browse-mode text standing in. A caller that wants to do nothing in that
        // case has to ask Allows first.
        throw EDatabaseError(t.refusal ? t.refusal : kNotBrowsing);
    }
    return t;
}

bool EditStateMachine::Apply(DataSetOperation operation)
{
    // This comes before any member is written, so a refused operation throws with m_state and
    // m_beforeCalc as they were.
    const DataSetTransition& t = Require(operation);
    const DataSetState before = m_state;
    if (operation == DataSetOperation::BeginCalc) {
        // One remembered state is enough because calculations cannot nest: BeginCalc is refused in
        // CalcFields, so this never stores CalcFields itself. A calculation begun in Edit stores
        // Edit here, and EndCalc brings it back with the entry still pending.
        m_beforeCalc = m_state;
        m_state = t.to;
    } else if (operation == DataSetOperation::EndCalc) {
        // The row's own `to` cannot be used: it is a fixed CalcFields, while the state to return
        // to may be Browse, Edit or Insert. Taking it would leave the data set computing for good.
        m_state = m_beforeCalc;
    } else if (t.pending == PendingEntry::Settled) {
        // The caller saved or cancelled the pending entry first, leaving
        // browse state; only then may it go on.
        throw EDatabaseError(kNotBrowsing);
    } else {
        m_state = t.to;
    }
    // An allowed operation can still return false, as Open does in Browse or Edit in Insert. The
    // result tells whether the state moved, not whether the operation was permitted; a refusal
    // comes out as an exception.
    return m_state != before;
}

} // namespace vandrel
