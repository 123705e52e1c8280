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
    SqlStatement& info = connection.Cached("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    const SqlStatement::Run run(info);
    info.Bind(1, std::string_view(m_table));
    while (info.Step()) {
        m_columns.push_back(info.Text(0));
        m_list += (m_list.empty() ? "" : ", ") + QuoteIdentifier(m_columns.back());
    }
    m_select = "SELECT " + m_list + " FROM " + QuoteIdentifier(m_table) + " WHERE rowid = ?";
}

std::optional<std::size_t> SqlRowWriter::IndexOf(const std::string& column) const
{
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
        m_writer.m_writing = true;
        m_writer.m_isKnown = false;
    }
}

SqlRowWriter::Write::~Write()
{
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

void SqlRowWriter::readRow(std::int64_t rowId, SqlStatement& statement, int first)
{
    StoredRow row(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        statement.ReadStored(first + static_cast<int>(i), row[i]);
    }
    Known(rowId, std::move(row));
}

const std::optional<StoredRow>& SqlRowWriter::Guard(std::int64_t rowId)
{
    SqlStatement& select = m_connection.Cached(m_select);
    const SqlStatement::Run run(select);
    select.Bind(1, rowId);
    if (select.Step()) {
        readRow(rowId, select, 0);
    } else {
        Known(rowId, std::nullopt);
    }
    return m_known;
}

void SqlRowWriter::ChangedElsewhere() const
{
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
    for (std::size_t i = 0; i < columns.size(); ++i) {
        update.Bind(n++, values[i]);
    }
    update.Bind(n, rowId);
    if (update.Step()) {
        readRow(rowId, update, 0);
        update.Exec();
    } else {
        Known(rowId, std::nullopt);
    }
}

void SqlRowWriter::Insert(std::int64_t rowId, const StoredRow& row)
{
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
    if (insert.Step()) {
        readRow(rowId, insert, 0);
        insert.Exec();
    }
}

void SqlRowWriter::Delete(std::int64_t rowId)
{
    SqlStatement& remove
        = m_connection.Cached("DELETE FROM " + QuoteIdentifier(m_table) + " WHERE rowid = ?");
    const SqlStatement::Run run(remove);
    remove.Bind(1, rowId);
    remove.Exec();
    Known(rowId, std::nullopt);
}

void SqlRowWriter::Known(std::int64_t rowId, std::optional<StoredRow> row)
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
