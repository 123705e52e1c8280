// The data set's state machine: every state against every operation, and
// the computing of calculated fields returning to the state it began in.

#include <string>

#include <gtest/gtest.h>

#include "platform/db/EDatabaseError.h"
#include "platform/db/EditStateMachine.h"

using namespace vandrel;

namespace {

using O = DataSetOperation;
using S = DataSetState;

constexpr O kOperations[] = { O::Open, O::Close, O::Edit, O::Insert, O::Post, O::Cancel, O::Delete,
    O::Move, O::Undo, O::Refresh, O::SetField, O::BeginCalc, O::EndCalc };

EditStateMachine machineIn(S state)
{
    EditStateMachine m;
    if (state == S::Inactive) {
        return m;
    }
    m.Apply(O::Open);
    if (state == S::Edit) {
        m.Apply(O::Edit);
    } else if (state == S::Insert) {
        m.Apply(O::Insert);
    } else if (state == S::CalcFields) {
        m.Apply(O::BeginCalc);
    }
    EXPECT_EQ(m.State(), state);
    return m;
}

char letterOf(S s)
{
    switch (s) {
    case S::Inactive:
        return 'I';
    case S::Browse:
        return 'B';
    case S::Edit:
        return 'E';
    case S::Insert:
        return 'N';
    case S::CalcFields:
        return 'C';
    }
    return '?';
}

// What each operation leaves, in kOperations' order: the state's letter
// (I, B, E, N for insert, C), '-' when refused with a text, '.' when
// refused without one, 's' when the pending entry must be saved or
// cancelled first (the operation then goes on from browse state).
struct StateRow {
    S state;
    const char* after;
    const char*
        pending; ///< in the same order: the first letter of PendingEntry's value, '-' refused
};

// clang-format off
const StateRow kExpected[] = {
    // operations:    O C E I P C D M U R S B E
    { S::Inactive,   "B I - - - - - - - - - - -", "N N - - - - - - - - - - -" },
    { S::Browse,     "B I E N - B B B B B - C -", "N N C E - N N N N N - N -" },
    { S::Edit,       "E I E s B B B s - . E C -", "K D K S W D D S - - K K -" },
    { S::Insert,     "N I N s B B B s - . N C -", "K D K S W D D S - - K K -" },
    { S::CalcFields, "- - - - - - - - - . C - B", "- - - - - - - - - - K - K" },
};
// clang-format on

char pendingLetter(PendingEntry p)
{
    switch (p) {
    case PendingEntry::None:
        return 'N';
    case PendingEntry::Kept:
        return 'K';
    case PendingEntry::Settled:
        return 'S';
    case PendingEntry::Copied:
        return 'C';
    case PendingEntry::Emptied:
        return 'E';
    case PendingEntry::Written:
        return 'W';
    case PendingEntry::Dropped:
        return 'D';
    }
    return '?';
}

TEST(EditStateMachine, EveryStateAgainstEveryOperation)
{
    for (const StateRow& row : kExpected) {
        std::string after;
        std::string pending;
        for (const O op : kOperations) {
            EditStateMachine m = machineIn(row.state);
            const DataSetTransition& t = m.Look(op);
            if (!after.empty()) {
                after += ' ';
                pending += ' ';
            }
            pending += t.allowed ? pendingLetter(t.pending) : '-';
            if (!t.allowed) {
                after += t.refusal ? '-' : '.';
                EXPECT_THROW(m.Apply(op), EDatabaseError);
                EXPECT_EQ(m.State(), row.state) << "a refusal changes nothing";
            } else if (t.pending == PendingEntry::Settled) {
                after += 's';
                EXPECT_THROW(m.Apply(op), EDatabaseError) << "only once settled";
                EXPECT_EQ(m.State(), row.state);
            } else {
                m.Apply(op);
                after += letterOf(m.State());
            }
        }
        SCOPED_TRACE(letterOf(row.state));
        EXPECT_EQ(after, row.after);
        EXPECT_EQ(pending, row.pending);
    }
}

TEST(EditStateMachine, RefusalsSayWhy)
{
    const struct {
        S state;
        O op;
        const char* text;
    } cases[] = {
        { S::Inactive, O::Edit, "Cannot perform this operation on a closed dataset" },
        { S::Inactive, O::Refresh, "Cannot perform this operation on a closed dataset" },
        { S::Browse, O::Post, "Dataset not in edit or insert mode" },
        { S::Browse, O::SetField, "Dataset not in edit or insert mode" },
        { S::Edit, O::Undo, "Dataset not in browse mode" },
        { S::Insert, O::Undo, "Dataset not in browse mode" },
    };
    for (const auto& c : cases) {
        const EditStateMachine m = machineIn(c.state);
        try {
            m.Require(c.op);
            ADD_FAILURE() << "allowed: " << c.text;
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(EditStateMachine, CalculatedFieldsReturnToTheStateTheyBeganIn)
{
    for (const S state : { S::Browse, S::Edit, S::Insert }) {
        EditStateMachine m = machineIn(state);
        EXPECT_TRUE(m.Apply(O::BeginCalc));
        EXPECT_EQ(m.State(), S::CalcFields);
        EXPECT_FALSE(m.Editing());
        EXPECT_TRUE(m.Apply(O::EndCalc));
        EXPECT_EQ(m.State(), state);
    }
}

} // namespace
