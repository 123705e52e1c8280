#pragma once

// A write cut off midway (kill -9, a full disk) leaves its rollback journal
// beside the file. Until the engine plays it back, which it does only on a
// connection that may write, every read-only opening of the file fails.

#include <string>

namespace vandrel {

/// Before a read-only opening of the file at `path`: when a rollback
/// journal lies beside it and the file and its folder may be written, opens
/// the file once for writing and reads its schema, so that the engine rolls
/// a journal left by a cut-off write back (a live writer's journal it
/// leaves alone); nothing else is written. Does nothing otherwise, and
/// never throws: the reading that follows meets what it meets.
void UndoInterruptedWrite(const std::string& path);

} // namespace vandrel
