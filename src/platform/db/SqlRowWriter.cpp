/*
 * Reads and writes single rows of one table by rowid, building its SQL from the column names the
 * constructor collects. A Write opens the transaction and sets the shared state (m_triggers,
 * m_writing, m_isKnown); Update, Insert and Delete then run their statement and pass what is left
 * of the row to Wrote, which hands it to remember. Read answers from that one remembered row while
 * it is valid and goes to the file otherwise. A caller begins a Write, calls Guard, compares,
 * writes, and then calls Commit.
 */
#include "platform/db/SqlRowWriter.h"

#include <sqlite3.h>

#include "platform/db/EngineError.h"
#include "platform/db/SqlConnection.h"
#include "platform/db/TableStore.h"
#include "platform/locale/TextRules.h"

namespace vandrel {

namespace {

const char* const kChangedElsewhere = "The entry was changed by another program.";

} // namespace

SqlRowWriter::SqlRowWriter(SqlConnection& connection, std::string table)
    : m_connection(connection)
    , m_table(std::move(table))
{
    // cid is the column's place in the table, so m_columns, m_list and the positions in a
    // StoredRow all count alike: column 2 of the select is row[2].
    SqlStatement& info = connection.Cached("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    const SqlStatement::Run run(info);
    info.Bind(1, std::string_view(m_table));
    while (info.Step()) {
        m_columns.push_back(info.Text(0));
        m_list += (m_list.empty() ? "" : ", ") + QuoteIdentifier(m_columns.back());
    }
    m_select = "SELECT " + m_list + " FROM " + QuoteIdentifier(m_table) + " WHERE rowid = ?";
}

bool SqlRowWriter::hasTriggers()
{
    // NOCASE because the schema keeps the table's name as it was typed at creation, which may
    // differ in case from m_table.
    SqlStatement& triggers = m_connection.Cached(
        "SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ? COLLATE NOCASE");
    const SqlStatement::Run run(triggers);
    triggers.Bind(1, std::string_view(m_table));
    return triggers.Step();
}

std::optional<std::size_t> SqlRowWriter::IndexOf(const std::string& column) const
{
    // SQLite folds only ASCII letters in names, so two columns of one table cannot both match and
    // the first hit is the only one.
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (EqualsIgnoringAsciiCase(m_columns[i], column)) {
            return i;
        }
    }
    return std::nullopt;
}

SqlRowWriter::Write::Write(SqlRowWriter& writer)
    : m_writer(writer)
    , m_transaction(writer.m_connection)
{
    // A write joined into a running one keeps what that one knows.
    if (!m_transaction.Joined()) {
        // Asked under the write lock: no trigger comes or goes until the end.
        m_writer.m_triggers = m_writer.hasTriggers();
        // Set only after hasTriggers has returned: if that throws, the destructor does not run and
        // the flag would stay on with no lock held.
        m_writer.m_writing = true;
        m_writer.m_isKnown = false;
    }
}

SqlRowWriter::Write::~Write()
{
    // Runs before m_transaction is destroyed and rolls back, so a row from an uncommitted write is
    // not answered afterwards. A joined Write leaves the state to the outer one, which still needs
    // it.
    if (!m_transaction.Joined()) {
        m_writer.m_writing = false;
        m_writer.m_isKnown = false;
        m_writer.m_known.reset();
    }
}

void SqlRowWriter::Write::Commit()
{
    m_transaction.Commit();
}

StoredRow SqlRowWriter::readRow(SqlStatement& statement, int first) const
{
    StoredRow row(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        statement.ReadStored(first + static_cast<int>(i), row[i]);
    }
    return row;
}

// Goes to the file even when the row is already known. The reference is to m_known itself, so a
// later Guard, Update, Insert or Delete changes what the caller sees through it; copy the row to
// keep it.
const std::optional<StoredRow>& SqlRowWriter::Guard(std::int64_t rowId)
{
    SqlStatement& select = m_connection.Cached(m_select);
    const SqlStatement::Run run(select);
    select.Bind(1, rowId);
    remember(rowId, select.Step() ? std::optional(readRow(select, 0)) : std::nullopt);
    return m_known;
}

void SqlRowWriter::ChangedElsewhere() const
{
    // No statement failed here, so the engine's text is empty and its code 0.
    RaiseEngineError(kChangedElsewhere, m_connection.Path(), "", 0);
}

void SqlRowWriter::Update(
    std::int64_t rowId, const std::vector<std::size_t>& columns, const StoredRow& values)
{
    if (columns.empty()) {
        return;
    }
    // One statement per set of columns written, prepared the first time.
    std::string assignments;
    for (std::size_t c : columns) {
        assignments += (assignments.empty() ? "" : ", ") + QuoteIdentifier(m_columns[c]) + " = ?";
    }
    SqlStatement& update = m_connection.Cached("UPDATE " + QuoteIdentifier(m_table) + " SET "
        + assignments + " WHERE rowid = ? RETURNING " + m_list);
    const SqlStatement::Run run(update);
    int n = 1;
    // `values` runs parallel to `columns`, not to the table: with columns {4, 1}, values[0] goes
    // to column 4, values[1] to column 1 and the rowid to parameter 3.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        update.Bind(n++, values[i]);
    }
    update.Bind(n, rowId);
    std::optional<StoredRow> left;
    // No row back leaves `left` empty, as when no row has this rowid, and the row is then
    // remembered as gone.
    if (update.Step()) {
        left = readRow(update, 0);
        update.Exec();
    }
    Wrote(rowId, std::move(left));
}

void SqlRowWriter::Insert(std::int64_t rowId, const StoredRow& row)
{
    // The first mark is the rowid's: a table of three columns gets four marks, and row[0] is bound
    // to parameter 2.
    std::string marks = "?";
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        marks += ", ?";
    }
    SqlStatement& insert = m_connection.Cached("INSERT INTO " + QuoteIdentifier(m_table)
        + " (rowid, " + m_list + ") VALUES (" + marks + ") RETURNING " + m_list);
    const SqlStatement::Run run(insert);
    insert.Bind(1, rowId);
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        insert.Bind(static_cast<int>(i) + 2, row[i]);
    }
    std::optional<StoredRow> left;
    if (insert.Step()) {
        left = readRow(insert, 0);
        insert.Exec();
    }
    Wrote(rowId, std::move(left));
}

void SqlRowWriter::Delete(std::int64_t rowId)
{
    SqlStatement& remove
        = m_connection.Cached("DELETE FROM " + QuoteIdentifier(m_table) + " WHERE rowid = ?");
    const SqlStatement::Run run(remove);
    remove.Bind(1, rowId);
    remove.Exec();
    Wrote(rowId, std::nullopt);
}

void SqlRowWriter::Wrote(std::int64_t rowId, std::optional<StoredRow> returned)
{
    // What a trigger changed after the write, the write's own answer does
    // not show: such a table's row is read as it now stands.
    if (m_triggers) {
        // Without this the Read below could answer with the row as the guard saw it instead of
        // going to the file.
        m_isKnown = false;
        returned = Read(rowId);
    }
    remember(rowId, std::move(returned));
}

void SqlRowWriter::Forget(std::int64_t rowId)
{
    if (m_knownRow == rowId) {
        m_isKnown = false;
        m_known.reset();
    }
}

// An empty `row` is knowledge too: inside a write, Read then answers that the row is gone without
// asking the file.
void SqlRowWriter::remember(std::int64_t rowId, std::optional<StoredRow> row)
{
    m_knownRow = rowId;
    m_known = std::move(row);
    // Outside a write another program may change the row at any moment.
    m_isKnown = m_writing;
}

std::optional<StoredRow> SqlRowWriter::Read(std::int64_t rowId)
{
    if (m_writing && m_isKnown && m_knownRow == rowId) {
        return m_known;
    }
    SqlStatement& select = m_connection.Cached(m_select);
    const SqlStatement::Run run(select);
    select.Bind(1, rowId);
    if (!select.Step()) {
        return std::nullopt;
    }
    StoredRow row(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        select.ReadStored(static_cast<int>(i), row[i]);
    }
    return row;
}

} // namespace vandrel
