#include "platform/statement/StatementInput.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

#include "platform/statement/Statement.h"

namespace vandrel {

namespace {

constexpr std::size_t kChunk = 1 << 16;

} // namespace

StatementInput::StatementInput(const std::string& path)
    : m_path(path)
{
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) {
        throw EStatementError(0, std::string("cannot be read (") + std::strerror(errno) + ")");
    }
    struct stat st { };
    // On Linux fopen can open a folder for reading, so the opened file itself is asked what it is.
    if (::fstat(::fileno(m_file), &st) != 0 || S_ISDIR(st.st_mode)) {
        // The destructor does not run when a constructor throws, so the file is closed by hand
        // here and below.
        std::fclose(m_file);
        m_file = nullptr;
        throw EStatementError(0, "is a folder, not a statement");
    }
    if (!S_ISREG(st.st_mode)) {
        // A pipe cannot be rewound, hence the copy. The system removes a tmpfile when it is
        // closed.
        m_copy = std::tmpfile();
        if (!m_copy) {
            std::fclose(m_file);
            m_file = nullptr;
            throw EStatementError(0, "cannot be read again (no temporary file)");
        }
    }
}

StatementInput StatementInput::FromBytes(std::string bytes)
{
    StatementInput in;
    in.m_path = "(bytes)";
    in.m_bytes = std::move(bytes);
    in.m_inMemory = true;
    return in;
}

StatementInput::~StatementInput()
{
    if (m_file) {
        std::fclose(m_file);
    }
    if (m_copy) {
        std::fclose(m_copy);
    }
}

StatementInput::StatementInput(StatementInput&& o) noexcept
    : m_path(std::move(o.m_path))
    , m_stop(o.m_stop)
    , m_file(o.m_file)
    , m_copy(o.m_copy)
    , m_pipeEnded(o.m_pipeEnded)
    , m_fromCopy(o.m_fromCopy)
    , m_bytes(std::move(o.m_bytes))
    , m_inMemory(o.m_inMemory)
    , m_buffer(std::move(o.m_buffer))
    , m_pos(o.m_pos)
    , m_offset(o.m_offset)
    , m_line(o.m_line)
    , m_read(o.m_read)
    , m_lineEnds(o.m_lineEnds)
    , m_blankLines(o.m_blankLines)
    , m_lineHasText(o.m_lineHasText)
{
    o.m_file = nullptr;
    o.m_copy = nullptr;
}

void StatementInput::Rewind()
{
    m_buffer.clear();
    m_pos = 0;
    m_offset = 0;
    m_line = 0;
    m_read = 0;
    m_lineEnds = 0;
    m_blankLines = 0;
    m_lineHasText = false;
    if (m_inMemory) {
        return;
    }
    if (m_copy) {
        // What the pipe gave so far is read again from the copy, then the
        // pipe goes on where it was: a reading that stops early (a refused
        // record of /dev/zero) never waits for an end that does not come.
        if (std::fflush(m_copy) != 0) {
            throw EStatementError(0, "cannot be read again (temporary file full)");
        }
        std::rewind(m_copy);
        m_fromCopy = true;
        return;
    }
    std::rewind(m_file);
}

std::size_t StatementInput::Read(char* buffer, std::size_t capacity)
{
    if (m_stop && *m_stop) {
        throw EStatementInterrupted();
    }
    if (m_pos < m_buffer.size()) {
        const std::size_t n = std::min(capacity, m_buffer.size() - m_pos);
        std::memcpy(buffer, m_buffer.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    if (m_inMemory) {
        const std::size_t n = std::min(capacity, m_bytes.size() - m_offset);
        bound(m_bytes.data() + m_offset, n);
        std::memcpy(buffer, m_bytes.data() + m_offset, n);
        m_offset += n;
        return n;
    }
    if (m_fromCopy) {
        const std::size_t n = std::fread(buffer, 1, capacity, m_copy);
        if (n > 0) {
            bound(buffer, n);
            return n;
        }
        if (std::ferror(m_copy)) {
            throw EStatementError(
                0, std::string("cannot be read again (") + std::strerror(errno) + ")");
        }
        // The copy is read through: on with the pipe, copying what it gives.
        m_fromCopy = false;
        std::fseek(m_copy, 0, SEEK_END);
    }
    std::size_t n = 0;
    while (!m_pipeEnded) {
        n = std::fread(buffer, 1, capacity, m_file);
        if (!std::ferror(m_file) || errno != EINTR) {
            break;
        }
        // A signal broke the wait for a pipe: the user's interrupt, or one
        // that is none of this reading's business.
        std::clearerr(m_file);
        if (m_stop && *m_stop) {
            throw EStatementInterrupted();
        }
        if (n > 0) {
            break;
        }
    }
    if (n == 0 && std::ferror(m_file)) {
        throw EStatementError(0, std::string("cannot be read (") + std::strerror(errno) + ")");
    }
    // Before the copy: what is past the bounds is never copied.
    bound(buffer, n);
    if (m_copy) {
        m_pipeEnded = n == 0;
        if (n > 0 && std::fwrite(buffer, 1, n, m_copy) != n) {
            throw EStatementError(0, "cannot be read again (temporary file full)");
        }
    }
    return n;
}

void StatementInput::bound(const char* bytes, std::size_t n)
{
    if (m_read + n > kLargest) {
        throw EStatementError(m_lineEnds + 1,
            "the statement goes on past " + std::to_string(kLargest >> 20)
                + " MB, more than any statement holds; nothing past that is read");
    }
    m_read += n;
    // Line by line: memchr finds the line ends, and the look for text stops
    // at a line's first, in practice its first byte. A byte at a time, this
    // loop took 7 % of a large import.
    const char* p = bytes;
    const char* const end = bytes + n;
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* const upTo = lf ? lf : end;
        for (; !m_lineHasText && p < upTo; ++p) {
            m_lineHasText = *p != ' ' && *p != '\t' && *p != '\r';
        }
        if (!lf) {
            return;
        }
        ++m_lineEnds;
        m_blankLines = m_lineHasText ? 0 : m_blankLines + 1;
        m_lineHasText = false;
        if (m_blankLines > kMostBlankLines) {
            throw EStatementError(m_lineEnds,
                "more than " + std::to_string(kMostBlankLines)
                    + " blank lines in a row, which no statement has; nothing past them is "
                      "read");
        }
        p = lf + 1;
    }
}

bool StatementInput::fill()
{
    char chunk[kChunk];
    const std::size_t n = Read(chunk, sizeof chunk);
    m_buffer.assign(chunk, n);
    m_pos = 0;
    return n > 0;
}

int StatementInput::get()
{
    // The byte goes out as 0 to 255, so 0xFF is not mistaken for the -1 that means the end.
    if (m_pos >= m_buffer.size() && !fill()) {
        return -1;
    }
    return static_cast<unsigned char>(m_buffer[m_pos++]);
}

bool StatementInput::ReadLine(std::string& line, std::size_t maxBytes)
{
    line.clear();
    if (m_pos >= m_buffer.size() && !fill()) {
        return false;
    }
    ++m_line;
    while (true) {
        // The rest of the buffer up to the first line end, LF or CR.
        const char* start = m_buffer.data() + m_pos;
        const std::string_view rest(start, m_buffer.size() - m_pos);
        const std::size_t lf = rest.find('\n');
        const std::size_t upTo = lf == std::string_view::npos ? rest.size() : lf;
        const std::size_t cr = rest.substr(0, upTo).find('\r');
        const std::size_t take = cr == std::string_view::npos ? upTo : cr;
        if (line.size() + take > maxBytes) {
            throw EStatementError(m_line,
                "a line of more than " + std::to_string(maxBytes)
                    + " bytes; this is not a statement of this format");
        }
        line.append(start, take);
        m_pos += take;
        if (cr != std::string_view::npos || lf != std::string_view::npos) {
            break;
        }
        if (!fill()) {
            return true;
        }
    }
    if (get() == '\r') {
        const int next = get();
        if (next >= 0 && next != '\n') {
            --m_pos;
        }
    }
    return true;
}

std::string StatementInput::Head(std::size_t size)
{
    Rewind();
    std::string head(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = Read(head.data() + got, size - got);
        if (n == 0) {
            break;
        }
        got += n;
    }
    head.resize(got);
    // What was read stays in the buffer, so a pipe is read once.
    m_buffer = head;
    m_pos = 0;
    m_line = 0;
    return head;
}

} // namespace vandrel
