#include "platform/db/SqlTransaction.h"

#include <sqlite3.h>

#include "platform/db/SqlConnection.h"

namespace vandrel {

SqlTransaction::SqlTransaction(SqlConnection& connection)
    : m_connection(connection)
{
    if (sqlite3_get_autocommit(connection.Handle()) == 0) {
        m_joined = true;
        return;
    }
    connection.Exec("BEGIN IMMEDIATE");
    m_open = true;
}

SqlTransaction::~SqlTransaction()
{
    // A failed statement may have ended the transaction already; the
    // rollback's own failure then says only that.
    if (m_open && sqlite3_get_autocommit(m_connection.Handle()) == 0) {
        sqlite3_exec(m_connection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void SqlTransaction::Commit()
{
    if (!m_open) {
        return;
    }
    m_connection.Exec("COMMIT");
    m_open = false;
}

} // namespace vandrel
