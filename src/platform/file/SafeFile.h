#pragma once

// Writing a file so that it is either the old one or the whole new one,
// never half of either: the bytes go to a temporary file in the target's
// folder, which takes the target's name only once it is written and synced.

#include <string>
#include <string_view>

#include "platform/locale/Errors.h"

namespace vandrel {

/// A file that could not be made, written, synced or named. `Path()` is the
/// file the caller asked for (never the temporary one), `Detail()` the
/// system's word for the failure.
class EFileError : public Exception {
public:
    EFileError(const std::string& message, const std::string& path, const std::string& detail,
        int systemError = 0);
    /// What went wrong, one sentence: "The file cannot be written."
    const std::string& Message() const { return m_message; }
    const std::string& Path() const { return m_path; }
    const std::string& Detail() const { return m_detail; }
    /// The errno behind it, 0 when there is none.
    int SystemError() const { return m_systemError; }

private:
    std::string m_message;
    std::string m_path;
    std::string m_detail;
    int m_systemError;
};

/// How Commit() treats a file already under the target's name.
enum class ExistingTarget {
    Replace, ///< it is replaced in one step; the new file keeps its permissions
    Keep, ///< Commit() fails with EEXIST and leaves it as it is
};

/// One write of one target file. The constructor makes the temporary file
/// (removing, first, temporaries that runs killed earlier left in the same
/// folder); the caller writes through Write() or hands TemporaryPath() to a
/// writer that takes a path (SQLite, a PDF writer); Commit() syncs it, gives
/// it its permissions and its name, and syncs the folder. Destroyed without
/// Commit(), or after a failed one, it removes the temporary file and leaves
/// the target exactly as it was. Not copyable; one thread at a time.
class SafeFile {
public:
    /// Throws EFileError when the target's folder takes no new file.
    explicit SafeFile(std::string target, ExistingTarget existing = ExistingTarget::Replace);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    const std::string& Target() const { return m_target; }
    /// The temporary file, in the target's folder; empty once committed.
    const std::string& TemporaryPath() const { return m_temp; }

    /// Appends bytes to the temporary file. Throws EFileError (a full disk,
    /// an I/O error); the target is untouched.
    void Write(std::string_view bytes);

    /// Makes the written file the target. Throws EFileError, the target as
    /// it was and the temporary file removed.
    void Commit();

    /// Removes the temporary file now; the target stays as it was.
    void Discard() noexcept;

private:
    std::string m_target;
    std::string m_written; ///< the target, or the file it links to
    std::string m_temp;
    ExistingTarget m_existing;
    int m_fd = -1;
    int m_slot = -1;
};

/// Removes every temporary file of a SafeFile still alive in this process.
/// Async-signal-safe: meant for a signal handler that ends the process at
/// once (after it, the SafeFiles must not be used).
void RemoveTemporaryFilesNow() noexcept;

/// Makes the file size limit (ulimit -f) a failed write instead of the end
/// of the process: SIGXFSZ is caught, noted, and the write that passed the
/// limit fails with EFBIG, which SafeFile reports naming the limit.
void CatchFileSizeLimit();
/// Whether a write of this process has met the file size limit since
/// CatchFileSizeLimit().
bool FileSizeLimitReached();
/// "the file size limit of 1024 bytes (ulimit -f)", as it now stands.
std::string FileSizeLimitText();

/// Whether a file name has the form of SafeFile's temporary files.
bool IsSafeFileTemporaryName(std::string_view name);

/// The permissions a new file gets in this process: 0666 less the umask.
unsigned NewFilePermissions();

} // namespace vandrel
