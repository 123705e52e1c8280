/*
 * Reads a workbook in a forked child and replays its rows in the parent. ReadSheetsApart forks;
 * the child bounds itself with limitChild and gives the reading a PipeWriter, which turns visitor
 * calls into byte records on a pipe. In the parent, PipeReader turns the records back into calls
 * on the real visitor, while Child owns the process and the reading end. Nothing separates the
 * records, so writer and reader must agree byte for byte. A stream without a final 'D' record ends
 * in an EStatementError.
 */
#include "platform/statement/SheetChild.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/statement/Statement.h"
#include "platform/statement/StatementText.h"

// A sanitizer's shadow memory takes address space by the terabyte: no
// budget can be set under one, and its report of a fault in a library is
// the child's end, not the run's.
#if defined(__SANITIZE_ADDRESS__)
#define VANDREL_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VANDREL_UNDER_SANITIZER 1
#endif
#endif
#if defined(VANDREL_UNDER_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

namespace vandrel {

namespace {

constexpr rlim_t kChildSeconds = 30;

void limitChild(std::size_t budget)
{
#if defined(VANDREL_UNDER_SANITIZER)
    // What the library does wrong here is contained by design and ends in a
    // refusal the parent sees; a sanitizer's report of it, or a fuzzer's
    // crash file, would say the run failed.
    (void)budget;
    __sanitizer_set_death_callback(nullptr);
    __sanitizer_set_report_path("/dev/null");
#else
    // The first field of statm is the whole address space in pages, so the limit becomes what the
    // child already maps plus the budget: 50000 pages of 4096 bytes and a budget of 268435456 give
    // 473235456 bytes. When it cannot be read, pages stays 0 and no address limit is set.
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(f);
    }
    rlimit limit {};
    if (pages > 0 && ::getrlimit(RLIMIT_AS, &limit) == 0) {
        const rlim_t wanted
            = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + budget;
        if (limit.rlim_cur == RLIM_INFINITY || wanted < limit.rlim_cur) {
            limit.rlim_cur = wanted;
            ::setrlimit(RLIMIT_AS, &limit);
        }
    }
#endif
    // Only the soft limit changes, and only downwards. Passing it raises SIGXCPU, the signal
    // ReadSheetsApart looks for to tell a slow file from a damaged one.
    rlimit cpu {};
    if (::getrlimit(RLIMIT_CPU, &cpu) == 0
        && (cpu.rlim_cur == RLIM_INFINITY || kChildSeconds < cpu.rlim_cur)) {
        cpu.rlim_cur = kChildSeconds;
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
}

// The rows go from the child to the parent through a pipe, one record
// each: 'S' a sheet's name, 'R' a row, 'E' a sheet's end, 'X' the error
// that stopped the reading, 'D' the end.
class PipeWriter : public SheetVisitor {
public:
    explicit PipeWriter(int fd)
        : m_fd(fd)
    {
    }
    bool BeginSheet(const std::string& name) override
    {
        m_buffer += 'S';
        text(name);
        // The pipe runs one way, so the parent's answer cannot come back here: rows of an unwanted
        // sheet are sent too, and PipeReader::Hand drops them.
        return true;
    }
    void Row(const SheetRow& row) override
    {
        m_buffer += 'R';
        number(static_cast<std::uint64_t>(row.number));
        number(row.cells.size());
        for (const SheetCell& c : row.cells) {
            m_buffer += static_cast<char>(c.kind);
            if (c.kind == SheetCell::Kind::Text) {
                text(c.text);
            } else if (c.kind != SheetCell::Kind::Empty) {
                m_buffer.append(reinterpret_cast<const char*>(&c.number), sizeof c.number);
                number(static_cast<std::uint64_t>(static_cast<std::int64_t>(c.decimals)));
            }
        }
        // Rows gather until more than 65536 bytes wait, which saves a write for each. Sheet starts
        // and ends do not flush; they go out with a later row or with Done.
        if (m_buffer.size() > (1u << 16)) {
            Flush();
        }
    }
    void EndSheet() override { m_buffer += 'E'; }
    void Error(const std::string& message)
    {
        m_buffer += 'X';
        text(message);
    }
    void Done()
    {
        m_buffer += 'D';
        Flush();
    }
    void Flush()
    {
        std::size_t done = 0;
        while (done < m_buffer.size()) {
            const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // The parent is gone or stopped reading: nothing to say to it.
                ::_exit(3);
            }
            done += static_cast<std::size_t>(n);
        }
        m_buffer.clear();
    }

private:
    // The value goes in the machine's own byte order, which suits two ends that are one program
    // forked.
    void number(std::uint64_t v) { m_buffer.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void text(const std::string& t)
    {
        // Sending the length first lets the text hold any byte, a zero or a record letter
        // included.
        number(t.size());
        m_buffer += t;
    }

    int m_fd;
    std::string m_buffer;
};

// A record cut short: the child died while writing it.
struct Truncated { };

// In the parent: the records read back, handed to the visitor.
class PipeReader {
public:
    explicit PipeReader(int fd)
        : m_fd(fd)
    {
    }
    // Whether the child said it was done; throws its error.
    bool Hand(SheetVisitor& visitor)
    {
        bool wanted = false;
        SheetRow row;
        while (true) {
            char kind = 0;
            if (!bytes(&kind, 1)) {
                return false;
            }
            switch (kind) {
            case 'S':
                wanted = visitor.BeginSheet(text());
                break;
            case 'E':
                visitor.EndSheet();
                break;
            case 'X':
                throw EStatementError(0, text());
            case 'D':
                return true;
            case 'R':
                // Read even when the sheet is not wanted, since the next record begins only after
                // this row's last byte.
                readRow(row);
                if (wanted) {
                    visitor.Row(row);
                }
                break;
            default:
                return false;
            }
        }
    }

private:
    void readRow(SheetRow& row)
    {
        row.number = static_cast<long>(number());
        const std::uint64_t cells = number();
        // Checked before the cells are allocated, so that a garbled count cannot ask for a huge
        // row.
        if (cells > static_cast<std::uint64_t>(kMostSheetColumns)) {
            throw Truncated {};
        }
        row.cells.assign(cells, SheetCell {});
        for (SheetCell& c : row.cells) {
            char k = 0;
            // Date is the highest kind accepted: a kind added after it in SheetCell must be let in
            // here too.
            if (!bytes(&k, 1) || k < 0 || k > static_cast<char>(SheetCell::Kind::Date)) {
                throw Truncated {};
            }
            c.kind = static_cast<SheetCell::Kind>(k);
            if (c.kind == SheetCell::Kind::Text) {
                c.text = text();
            } else if (c.kind != SheetCell::Kind::Empty) {
                if (!bytes(reinterpret_cast<char*>(&c.number), sizeof c.number)) {
                    throw Truncated {};
                }
                // The -1 for "not told" survives the trip: it is sent as 64 set bits and comes
                // back through int64_t as -1.
                c.decimals = static_cast<int>(static_cast<std::int64_t>(number()));
            }
        }
    }
    bool bytes(char* out, std::size_t n)
    {
        // A value may straddle two reads: with 3 bytes left for an 8-byte number, the first turn
        // copies 3, the next refills the buffer and copies 5. Asking for 0 bytes succeeds without
        // touching the pipe, as an empty text needs.
        while (n > 0) {
            if (m_at == m_buffer.size()) {
                m_buffer.resize(1u << 16);
                ssize_t got = 0;
                do {
                    got = ::read(m_fd, m_buffer.data(), m_buffer.size());
                } while (got < 0 && errno == EINTR);
                m_at = 0;
                if (got <= 0) {
                    m_buffer.clear();
                    return false;
                }
                m_buffer.resize(static_cast<std::size_t>(got));
            }
            const std::size_t take = std::min(n, m_buffer.size() - m_at);
            std::memcpy(out, m_buffer.data() + m_at, take);
            m_at += take;
            out += take;
            n -= take;
        }
        return true;
    }
    std::uint64_t number()
    {
        std::uint64_t v = 0;
        if (!bytes(reinterpret_cast<char*>(&v), sizeof v)) {
            throw Truncated {};
        }
        return v;
    }
    std::string text()
    {
        const std::uint64_t size = number();
        if (size > (64u << 20)) {
            throw Truncated {};
        }
        std::string t(size, '\0');
        if (!bytes(t.data(), t.size())) {
            throw Truncated {};
        }
        return t;
    }

    int m_fd;
    std::string m_buffer;
    std::size_t m_at = 0;
};

// The child and the pipe's reading end, ended and reaped whatever happens
// in the parent.
class Child {
public:
    Child(pid_t pid, int fd)
        : m_pid(pid)
        , m_fd(fd)
    {
    }
    ~Child()
    {
        // Wait sets m_pid to -1, and kill with -1 would signal every process the user may reach,
        // so only a child not yet reaped is killed.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int Wait()
    {
        // Closed before waiting: a child blocked on a full pipe would otherwise never end, and
        // neither would the wait.
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid;
    int m_fd;
};

} // namespace

void ReadSheetsApart(const std::function<void(SheetVisitor&)>& read, SheetVisitor& visitor,
    std::size_t budget, const char* what)
{
    int ends[2];
    if (::pipe(ends) != 0) {
        throw EStatementError(0, std::string("cannot be read (") + std::strerror(errno) + ")");
    }
    // Pending stdio output is written before the fork; otherwise the child would hold a copy that
    // could come out a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        throw EStatementError(0, std::string("cannot be read (") + std::strerror(error) + ")");
    }
    if (pid == 0) {
        ::close(ends[0]);
        // What a library prints of its troubles is no message of ours.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
        limitChild(budget);
        PipeWriter out(ends[1]);
        try {
            read(out);
        } catch (const std::exception& e) {
            out.Error(CollapseBlanks(TextToUtf8(e.what(), StatementOptions::Encoding::Auto,
                StatementOptions::Encoding::Windows1252)));
        }
        out.Done();
        ::_exit(0);
    }
    ::close(ends[1]);
    // The child now holds the only writing end, so its death reaches the reader as end of file. If
    // the visitor throws during Hand, this object's destructor kills and reaps the child.
    Child child(pid, ends[0]);
    PipeReader in(ends[0]);
    bool done = false;
    try {
        done = in.Hand(visitor);
    } catch (const Truncated&) {
        done = false;
    }
    // Reaped before the message is chosen, because the status tells whether the time limit ended
    // the child.
    const int status = child.Wait();
    if (!done) {
        throw EStatementError(0,
            WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU
                ? std::string("is ") + what + " that took more than "
                    + std::to_string(kChildSeconds) + " s to read; it is no statement"
                : std::string("is ") + what
                    + " the library cannot read: it stopped on the file's damage");
    }
}

} // namespace vandrel
