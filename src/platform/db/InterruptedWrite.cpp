#include "platform/db/InterruptedWrite.h"

#include <filesystem>

#include <sqlite3.h>
#include <unistd.h>

#include "platform/db/SqlConnection.h"

namespace vandrel {

void UndoInterruptedWrite(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path + "-journal", ec)) {
        return;
    }
    const fs::path file = fs::absolute(path, ec);
    const fs::path folder = file.parent_path();
    if (ec || ::access(file.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0) {
        return;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        == SQLITE_OK) {
        // The first read of a connection that may write plays a hot journal
        // back; a writer still at work holds its lock, and is waited for.
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
}

} // namespace vandrel
