#pragma once

// Private to the table engine: how an SQLite failure becomes the error the
// user reads.

#include <string>

struct sqlite3;

namespace vandrel {

/// The engine's description of a result code, as the user reads it.
std::string DescribeEngineCode(int code);

/// Throws EDatabaseError with the description, the file and the engine's
/// own text.
[[noreturn]] void RaiseEngineError(const std::string& description, const std::string& path,
    const std::string& engineText, int code);

/// Throws the connection's last failure as EDatabaseError.
[[noreturn]] void RaiseEngineError(sqlite3* db, const std::string& path);

} // namespace vandrel
