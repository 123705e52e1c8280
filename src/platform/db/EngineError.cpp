/*
 * Turns an SQLite result code into a sentence for the user and throws it as EDatabaseError. The
 * overload that takes a connection collects the code and SQLite's own message, has the code
 * described, and passes everything to the other overload, which does the throwing.
 */
#include "platform/db/EngineError.h"

#include <sqlite3.h>

#include "platform/db/EDatabaseError.h"

namespace vandrel {

std::string DescribeEngineCode(int code)
{
    // A read-only reader meets a write that was cut off and cannot undo it.
    if (code == SQLITE_READONLY_ROLLBACK) {
        return "The table file holds a write that was cut off, which only an account that may "
               "write its folder can undo: open the ledger once as that account.";
    }
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff is 10, SQLITE_IOERR. The rollback code has to be tested before this, as the mask would
    // reduce it to SQLITE_READONLY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "The table is locked by another program.";
    case SQLITE_NOTADB:
        return "The file is not a table file.";
    case SQLITE_CORRUPT:
        return "The table file is damaged.";
    case SQLITE_READONLY:
        return "The table cannot be written.";
    case SQLITE_CANTOPEN:
        return "The table file cannot be opened.";
    case SQLITE_FULL:
        return "The disk is full.";
    case SQLITE_IOERR:
        return "The table file could not be read or written.";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "Access to the table file is denied.";
    default:
        return "The table engine failed.";
    }
}

void RaiseEngineError(const std::string& description, const std::string& path,
    const std::string& engineText, int code)
{
    throw EDatabaseError(description, path, engineText, code);
}

void RaiseEngineError(sqlite3* db, const std::string& path)
{
    // SQLite keeps these details only for the most recent call on db, so another call before this
    // point would replace them.
    const int code = sqlite3_extended_errcode(db);
    RaiseEngineError(DescribeEngineCode(code), path, sqlite3_errmsg(db), code);
}

} // namespace vandrel
