#pragma once

#include <cstddef>
#include <span>

namespace vandrel {

/// What a data set is doing.
enum class DataSetState {
    Inactive, ///< closed
    Browse, ///< no pending entry
    Edit, ///< an existing entry is being changed
    Insert, ///< a new entry, not yet in the table
    CalcFields, ///< calculated fields of some record are being computed
};

/// What a data set is asked to do, as far as its state goes.
enum class DataSetOperation {
    Open,
    Close,
    Edit,
    Insert, ///< Insert and Append
    Post,
    Cancel,
    Delete,
    Move, ///< any move, and every change of the rows on show (filter, sort, find)
    Undo, ///< Undo and Redo
    Refresh, ///< reading the rows anew after another program's change
    SetField, ///< a field of the pending entry, or a calculated one being computed, is set
    BeginCalc, ///< calculated fields of a record start to be computed
    EndCalc,
};

/// What an operation does to the pending entry.
enum class PendingEntry {
    None, ///< nothing is pending before or after
    Kept, ///< it stays pending as it is
    Settled, ///< saved when changed, else cancelled, before the operation
    Copied, ///< the current entry becomes the pending one
    Emptied, ///< a new, empty entry becomes the pending one
    Written, ///< it goes into the file
    Dropped, ///< its changes are lost
};

/// One cell of the table: what `operation` does in state `from`.
struct DataSetTransition {
    DataSetState from;
    DataSetOperation operation;
    bool allowed;
    DataSetState to; ///< when allowed; the state after a Settled entry's save otherwise
    PendingEntry pending;
    /// The data set's text when refused; nullptr: refused without a word
    /// (the caller just does nothing).
    const char* refusal;
};

/// The browse/edit/insert states of a data set: one table of state ×
/// operation saying whether it is allowed, the state it leaves and what
/// becomes of the pending entry. Every change of state goes through it,
/// the computing of calculated fields included, which returns to the state
/// it began in.
class EditStateMachine {
public:
    static constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
    static constexpr const char* kNotBrowsing = "Dataset not in browse mode";
    static constexpr const char* kClosed = "Cannot perform this operation on a closed dataset";

    DataSetState State() const { return m_state; }
    /// In edit or insert state: an entry is pending.
    bool Editing() const
    {
        return m_state == DataSetState::Edit || m_state == DataSetState::Insert;
    }

    /// What `operation` does now, changing nothing.
    const DataSetTransition& Look(DataSetOperation operation) const;
    /// Whether `operation` is allowed now.
    bool Allows(DataSetOperation operation) const { return Look(operation).allowed; }
    /// What `operation` does now; throws EDatabaseError with the refusal's
    /// text when it is refused (a silent refusal throws too: ask Allows).
    const DataSetTransition& Require(DataSetOperation operation) const;
    /// Takes the transition of `operation`: the state becomes its `to`
    /// (EndCalc: the state BeginCalc left). Throws as Require, changing
    /// nothing. Returns whether the state changed.
    bool Apply(DataSetOperation operation);

    /// The whole table, for those who check it.
    static std::span<const DataSetTransition> Table();

private:
    DataSetState m_state = DataSetState::Inactive;
    DataSetState m_beforeCalc = DataSetState::Inactive;
};

} // namespace vandrel
