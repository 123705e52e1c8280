/*
 * Keeps saved row changes in one list split by a cursor: steps below m_done are in force, the rest
 * have been taken back and can be made again. Undo and Redo pass a step's two row images, in
 * opposite order, to one guarded write, then move the cursor.
 */
#include "platform/db/UndoHistory.h"

#include "platform/db/EDatabaseError.h"
#include "platform/db/SqlConnection.h"
#include "platform/db/SqlRowWriter.h"

namespace vandrel {

namespace {

const char* const kNothingToUndo = "There is no change to undo.";
const char* const kNothingToRedo = "There is no change to redo.";

} // namespace

UndoHistory::UndoHistory(sqlite3* db, const std::string& path, const std::string& table)
    : m_connection(SqlConnection::Of(db, path))
    , m_writer(&m_connection->Writer(table))
{
}

UndoHistory::~UndoHistory() = default;

std::optional<StoredRow> UndoHistory::ReadRow(std::int64_t rowId) const
{
    return m_writer->Read(rowId);
}

void UndoHistory::Record(UndoStep step)
{
    if (step.before == step.after) {
        return;
    }
    // With three steps saved and two undone, m_done is 1: the resize drops the last two and the
    // new step brings the count to 2.
    m_steps.resize(m_done);
    m_steps.push_back(std::move(step));
    m_done = m_steps.size();
}

void UndoHistory::Clear()
{
    m_steps.clear();
    m_done = 0;
}

UndoStep UndoHistory::Undo()
{
    if (!CanUndo()) {
        throw EDatabaseError(kNothingToUndo);
    }
    const UndoStep& step = m_steps[m_done - 1];
    apply(step.rowId, step.after, step.before);
    // Moved after the write, so a throw from apply leaves the step in force.
    --m_done;
    return step;
}

UndoStep UndoHistory::Redo()
{
    if (!CanRedo()) {
        throw EDatabaseError(kNothingToRedo);
    }
    const UndoStep& step = m_steps[m_done];
    apply(step.rowId, step.before, step.after);
    ++m_done;
    return step;
}

void UndoHistory::apply(std::int64_t rowId, const std::optional<StoredRow>& expected,
    const std::optional<StoredRow>& wanted)
{
    SqlRowWriter::Write write(*m_writer);
    // With the write lock held, the row must be as the change left it: a
    // value another program stored since is never put back over.
    if (m_writer->Guard(rowId) != expected) {
        m_writer->ChangedElsewhere();
    }
    // Record drops steps with equal images, so expected and wanted are not both absent here.
    if (!wanted) {
        m_writer->Delete(rowId);
    } else if (!expected) {
        // Back under its own rowid, with every column as it was.
        m_writer->Insert(rowId, *wanted);
    } else {
        std::vector<std::size_t> columns;
        StoredRow values;
        // Undoing a change from (1, 5) to (1, 7) collects index 1 alone, with value 5.
        for (std::size_t i = 0; i < wanted->size() && i < expected->size(); ++i) {
            if ((*expected)[i] != (*wanted)[i]) {
                columns.push_back(i);
                values.push_back((*wanted)[i]);
            }
        }
        m_writer->Update(rowId, columns, values);
    }
    write.Commit();
}

} // namespace vandrel
