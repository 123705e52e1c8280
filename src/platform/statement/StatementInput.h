#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vandrel {

/// The bytes of one statement file, read in order as often as a reader needs
/// (a check before anything is written, the import after it). A pipe or a
/// device is copied aside while it is first read, so it can be read again;
/// nothing is ever held whole in memory, and no line longer than a bound is
/// kept, whatever the input. Input without an end is refused where it
/// shows: past 256 MB, which no statement reaches, or past 10,000 blank
/// lines in a row; nothing after that is read or copied.
class StatementInput {
public:
    /// Opens the file; throws EStatementError saying why when it cannot be
    /// read or is a folder (the file's name is the caller's to say).
    explicit StatementInput(const std::string& path);
    /// Bytes already in memory (tests, fuzzing).
    static StatementInput FromBytes(std::string bytes);
    ~StatementInput();
    StatementInput(StatementInput&& other) noexcept;
    StatementInput(const StatementInput&) = delete;
    StatementInput& operator=(const StatementInput&) = delete;
    StatementInput& operator=(StatementInput&&) = delete;

    const std::string& Path() const { return m_path; }

    /// From now on every read first looks at `stop` (set by a signal
    /// handler, say) and throws EStatementInterrupted once it is true; a
    /// read the signal broke off is then not an error, and is not retried.
    void StopWhen(const std::atomic<bool>* stop) { m_stop = stop; }

    /// Starts again from the first byte.
    void Rewind();
    /// Up to `capacity` bytes; 0 at the end. Throws EStatementError on a read
    /// error, or, with the line it stopped at, on input past the bounds.
    std::size_t Read(char* buffer, std::size_t capacity);
    /// The next line without its end (LF, CR LF or CR); false at the end.
    /// Throws EStatementError with the line's number when it is longer than
    /// `maxBytes`.
    bool ReadLine(std::string& line, std::size_t maxBytes);
    /// The number of the line ReadLine gave last, from 1.
    long Line() const { return m_line; }
    /// The first bytes of the file (up to `size`), for telling its format
    /// and encoding; the reading position is left at the start.
    std::string Head(std::size_t size);

    /// The bounds every statement is held to.
    static constexpr std::uint64_t kLargest = std::uint64_t { 256 } << 20;
    static constexpr long kMostBlankLines = 10000;

private:
    StatementInput() = default;
    int get();
    bool fill();
    void bound(const char* bytes, std::size_t n);

    std::string m_path;
    const std::atomic<bool>* m_stop = nullptr;
    std::FILE* m_file = nullptr;
    std::FILE* m_copy = nullptr; ///< what a pipe gave, for reading again
    bool m_pipeEnded = false; ///< the pipe has given all it had
    bool m_fromCopy = false; ///< reading again what the copy holds
    std::string m_bytes; ///< FromBytes
    bool m_inMemory = false;
    std::string m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_offset = 0; ///< of m_bytes, in memory
    long m_line = 0;
    // Of the bytes read since the start, for the bounds.
    std::uint64_t m_read = 0;
    long m_lineEnds = 0;
    long m_blankLines = 0; ///< in a row, up to the last line end
    bool m_lineHasText = false;
};

} // namespace vandrel
