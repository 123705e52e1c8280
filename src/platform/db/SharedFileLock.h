#pragma once

#include <memory>
#include <string>

namespace vandrel {

/// A read lock on the bytes that SQLite's readers lock in a database file,
/// held while it lives: meanwhile no program using SQLite commits a
/// rollback-journal write into the file, nor takes its write-ahead log back
/// into it on closing, so a file with neither beside it stays as it is.
/// An open-file-description lock, which SQLite's own descriptors of the
/// same file, opened and closed meanwhile, leave in place.
class SharedFileLock {
public:
    /// Tries the lock once, without waiting; Held() says whether it was had.
    explicit SharedFileLock(const std::string& path);
    ~SharedFileLock();
    SharedFileLock(const SharedFileLock&) = delete;
    SharedFileLock& operator=(const SharedFileLock&) = delete;

    bool Held() const { return m_fd >= 0; }

    /// Throws EDatabaseError, as a file another program writes, when a log
    /// or a journal has come beside the file since the lock was taken: a
    /// log's checkpoint may then have written into the file while it was
    /// read, which this lock cannot stop. `name` names the file.
    void RequireUndisturbed(const std::string& name) const;

private:
    std::string m_path;
    int m_fd = -1;
};

class SqlConnection;

/// The file at `path` as an SQLite URI that reads it as it stands, writing
/// nothing beside it: only while a SharedFileLock (or the engine) keeps
/// every writer out.
std::string ImmutableUri(const std::string& path);

/// A read-only connection to the database file at `path` that reads one
/// consistent state of it. The engine's own locking where it can (a folder
/// this account may write, a rollback journal, a log whose index exists):
/// then `lock` stays empty. A file that keeps a write-ahead log in a folder
/// this account cannot write, with no log beside it, is read as it stands
/// under a SharedFileLock, which `lock` takes and must keep for as long as
/// the connection reads. Throws EDatabaseError, saying why and what to do,
/// when another program is writing such a file. `name` names the file in
/// error texts.
std::shared_ptr<SqlConnection> OpenForReading(
    const std::string& path, std::unique_ptr<SharedFileLock>& lock, const std::string& name = {});

} // namespace vandrel
