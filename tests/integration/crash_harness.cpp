// Kills a process that is saving entries, over and over, and checks the
// ledger after every kill: it passes SQLite's integrity check, holds every
// save the process reported done with exactly its values, and holds the one
// save in flight either whole or not at all.
//
//   crash_harness [--rounds N] [--wal] [--reader] [--writer] [--seed S]
//
// Each round forks a driver that opens the ledger with the data set and adds,
// edits and deletes entries at random. Before each save it tells the harness
// on a pipe what the save will store, and after it, that it is done. The
// harness kills it with SIGKILL at a random moment. With --reader, a second
// process reads the whole ledger throughout; with --writer, another program
// changes `Haber` of random entries throughout, so the driver's saves and
// deletions of entries changed since it read them are refused (and `Haber`,
// the other program's, is left out of the comparison). Exits 0 when every
// round passed.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"

using namespace vandrel;

namespace {

// Another program writes `Haber` meanwhile: the harness leaves it out.
bool g_otherWriter = false;
// The entries at the end that the writer changes.
constexpr int kLastEntries = 4;

// One stored entry as the harness compares it.
struct Row {
    std::string fecha; ///< ISO text, empty for none
    std::string concepto;
    std::optional<double> debe;
    std::optional<double> haber;
    bool operator==(const Row&) const = default;
};

std::string number(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::optional<double> parseNumber(const std::string& s)
{
    if (s == "-") {
        return std::nullopt;
    }
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::string amountText(const std::optional<double>& v)
{
    return v ? number(*v) : "-";
}

// Applies an announced save to `rows`: "I fecha debe haber concepto" lands at
// `insertedId`, "U id field value ..." changes those fields, "D id" removes.
void applySave(std::map<std::int64_t, Row>& rows, const std::string& save, std::int64_t insertedId)
{
    std::istringstream p(save);
    char kind;
    p >> kind;
    if (kind == 'I') {
        Row r;
        std::string debe, haber;
        p >> r.fecha >> debe >> haber >> r.concepto;
        r.debe = parseNumber(debe);
        r.haber = g_otherWriter ? std::nullopt : parseNumber(haber);
        rows[insertedId] = r;
    } else if (kind == 'U') {
        std::int64_t id;
        std::string field, value;
        p >> id;
        while (p >> field >> value) {
            if (field == "debe") {
                rows[id].debe = parseNumber(value);
            } else {
                rows[id].concepto = value;
            }
        }
    } else {
        std::int64_t id;
        p >> id;
        rows.erase(id);
    }
}

// --- the driver ------------------------------------------------------------

// Lines are written whole with one write(2), so a kill never splits one.
void say(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const auto n = ::write(fd, text.data(), text.size());
}

bool lockedError(const EDatabaseError& e)
{
    return std::string(e.what()).starts_with("The table is locked by another program.");
}

// A save or deletion refused because the other program changed or deleted
// the entry since the driver read it.
bool changedError(const EDatabaseError& e)
{
    const std::string text = e.what();
    return g_otherWriter
        && (text.starts_with("The entry was changed by another program.")
            || text.starts_with("Record/key deleted."));
}

[[noreturn]] void drive(const std::string& path, unsigned seed, int fd)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto amount = [&]() -> std::optional<double> {
        if (pick(5) == 0) {
            return std::nullopt;
        }
        return pick(100000) / 100.0;
    };
    // With another writer, a moment between reading an entry and saving it,
    // as a person takes, lets the writer change it in between.
    auto pause = [&] {
        if (g_otherWriter) {
            ::usleep(static_cast<useconds_t>(pick(3000)));
        }
    };
    try {
        LedgerTable ledger;
        TTable& t = ledger.Table1;
        // The writer keeps to the last few entries; so does the driver then,
        // so that the two meet often.
        auto anyEntry = [&] {
            const int n = t.RecordCount();
            return g_otherWriter ? std::max(1, n - pick(kLastEntries)) : 1 + pick(n);
        };
        t.TableName = path;
        for (;;) {
            try {
                t.Open();
                break;
            } catch (const EDatabaseError& e) {
                // The reader may be rolling back what the last kill left.
                if (!lockedError(e)) {
                    throw;
                }
            }
        }
        say(fd, "R");
        for (unsigned n = 0;; ++n) {
            const int op = t.RecordCount() < 5 ? 0 : pick(10);
            try {
                if (op < 5) {
                    Row row;
                    row.fecha = ToIsoDate(EncodeDate(2000 + pick(30), 1 + pick(12), 1 + pick(28)));
                    row.concepto = "s" + std::to_string(seed) + "-" + std::to_string(n);
                    row.debe = amount();
                    row.haber = amount();
                    t.Append();
                    ledger.Table1Fecha.SetAsDateTime(*FromIsoDate(row.fecha));
                    ledger.Table1Concepto.SetAsString(row.concepto);
                    row.debe ? ledger.Table1Debe.SetAsFloat(*row.debe) : ledger.Table1Debe.Clear();
                    row.haber ? ledger.Table1Haber.SetAsFloat(*row.haber)
                              : ledger.Table1Haber.Clear();
                    say(fd,
                        "I " + row.fecha + " " + amountText(row.debe) + " " + amountText(row.haber)
                            + " " + row.concepto);
                    t.Post();
                    say(fd, "A " + std::to_string(ledger.Table1ID.AsInteger()));
                } else if (op < 8) {
                    t.SetRecNo(anyEntry());
                    const auto id = ledger.Table1ID.AsInteger();
                    t.Edit();
                    // One field or two: a save writes just those.
                    std::string change = "U " + std::to_string(id);
                    const std::optional<double> debe = amount();
                    debe ? ledger.Table1Debe.SetAsFloat(*debe) : ledger.Table1Debe.Clear();
                    change += " debe " + amountText(debe);
                    if (pick(2) == 0) {
                        const std::string concepto
                            = "e" + std::to_string(seed) + "-" + std::to_string(n);
                        ledger.Table1Concepto.SetAsString(concepto);
                        change += " concepto " + concepto;
                    }
                    say(fd, change);
                    pause();
                    t.Post();
                    say(fd, "A");
                } else {
                    t.SetRecNo(anyEntry());
                    say(fd, "D " + std::to_string(ledger.Table1ID.AsInteger()));
                    pause();
                    t.Delete();
                    say(fd, "A");
                }
            } catch (const EDatabaseError& e) {
                if (!lockedError(e) && !changedError(e)) {
                    throw;
                }
                // The reader held the file, or the writer changed the entry:
                // the entry stays pending, and is dropped here so the next
                // save starts afresh from the file.
                say(fd, "F");
                try {
                    t.Cancel();
                    if (t.ChangedElsewhere()) {
                        t.RefreshRows();
                    }
                } catch (const EDatabaseError& again) {
                    // Still held: the rows are read anew after a later refusal.
                    if (!lockedError(again)) {
                        throw;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        std::string text = e.what();
        for (char& c : text) {
            c = c == '\n' ? ' ' : c;
        }
        say(fd, "E " + text);
        ::_exit(3);
    }
}

// --- the reader --------------------------------------------------------------

// Reads every entry again and again; a failure other than a lock is fatal.
[[noreturn]] void readThroughout(const std::string& path, int fd)
{
    long reads = 0;
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE, 1000);
        for (;;) {
            try {
                SQLite::Statement st(
                    db, "SELECT count(*), total(Debe), total(length(Concepto)) FROM vdr");
                st.executeStep();
                if (++reads % 50 == 0) {
                    const std::string check = db.execAndGet("PRAGMA quick_check").getString();
                    if (check != "ok") {
                        throw std::runtime_error("quick_check: " + check);
                    }
                }
            } catch (const SQLite::Exception& e) {
                if ((e.getErrorCode() & 0xff) != SQLITE_BUSY) {
                    throw;
                }
            }
            // Stop when the harness closes its end of the pipe.
            char byte;
            if (::read(fd, &byte, 1) == 0) {
                break;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reader: %s\n", e.what());
        ::_exit(3);
    }
    std::printf("reader: %ld reads\n", reads);
    std::fflush(stdout);
    ::_exit(0);
}

// --- the writer --------------------------------------------------------------

// Changes `Haber` of a random entry again and again, as another program would.
[[noreturn]] void writeThroughout(const std::string& path, int fd, unsigned seed)
{
    std::mt19937 random(seed);
    long writes = 0;
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE, 1000);
        for (;;) {
            try {
                SQLite::Statement st(db,
                    "UPDATE vdr SET Haber = ? WHERE ID = (SELECT ID FROM vdr ORDER BY ID DESC "
                    "LIMIT 1 OFFSET ?)");
                st.bind(1, static_cast<double>(random() % 100000) / 100.0);
                st.bind(2, static_cast<int>(random() % kLastEntries));
                writes += st.exec();
            } catch (const SQLite::Exception& e) {
                if ((e.getErrorCode() & 0xff) != SQLITE_BUSY) {
                    throw;
                }
            }
            char byte;
            if (::read(fd, &byte, 1) == 0) {
                break;
            }
            ::usleep(static_cast<useconds_t>(500 + random() % 3000));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
        ::_exit(3);
    }
    std::printf("writer: %ld writes\n", writes);
    std::fflush(stdout);
    ::_exit(0);
}

// --- the harness -------------------------------------------------------------

std::map<std::int64_t, Row> storedRows(const std::string& path, std::string& problem)
{
    // Read-write, so that a journal the killed driver left is rolled back.
    SQLite::Database db(path, SQLite::OPEN_READWRITE, 5000);
    const std::string check = db.execAndGet("PRAGMA integrity_check").getString();
    if (check != "ok") {
        problem = "integrity_check: " + check;
    }
    SQLite::Statement st(db, "SELECT ID, Fecha, Concepto, Debe, Haber FROM vdr");
    std::map<std::int64_t, Row> rows;
    while (st.executeStep()) {
        Row r;
        r.fecha = st.getColumn(1).isNull() ? "" : st.getColumn(1).getString();
        r.concepto = st.getColumn(2).getString();
        if (!st.getColumn(3).isNull()) {
            r.debe = st.getColumn(3).getDouble();
        }
        if (!st.getColumn(4).isNull() && !g_otherWriter) {
            r.haber = st.getColumn(4).getDouble();
        }
        rows[st.getColumn(0).getInt64()] = r;
    }
    return rows;
}

std::string describe(const Row& r)
{
    return r.fecha + "|" + r.concepto + "|" + amountText(r.debe) + "|" + amountText(r.haber);
}

struct Totals {
    int rounds = 0;
    long saves = 0; ///< acknowledged
    long inFlightKept = 0; ///< unacknowledged saves found whole in the file
    long inFlightLost = 0; ///< unacknowledged saves not in the file
    long refused = 0; ///< saves the reader's lock refused
    long entriesChecked = 0;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = 200;
    bool wal = false;
    bool withReader = false;
    unsigned seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::stoi(argv[++i]);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (a == "--wal") {
            wal = true;
        } else if (a == "--reader") {
            withReader = true;
        } else if (a == "--writer") {
            g_otherWriter = true;
        } else {
            std::fprintf(stderr,
                "usage: crash_harness [--rounds N] [--wal] [--reader] [--writer] [--seed S]\n");
            return 2;
        }
    }

    std::string pattern
        = (std::filesystem::temp_directory_path() / "vandrel-crash-XXXXXX").string();
    // Not the tests' temporary folder, which removes itself: the forked
    // drivers and readers must never take the folder with them.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("crash_harness: cannot make a temporary folder");
        return 2;
    }
    const std::filesystem::path dir = pattern;
    const std::string path = (dir / "vdr.db").string();
    CreateLedgerFile(path);
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        db.exec(wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
    }

    pid_t reader = -1;
    int readerPipe[2] = { -1, -1 };
    if (withReader) {
        if (::pipe(readerPipe) != 0) {
            return 2;
        }
        reader = ::fork();
        if (reader == 0) {
            ::close(readerPipe[1]);
            ::fcntl(readerPipe[0], F_SETFL, O_NONBLOCK);
            readThroughout(path, readerPipe[0]);
        }
        ::close(readerPipe[0]);
    }
    pid_t writer = -1;
    int writerPipe[2] = { -1, -1 };
    if (g_otherWriter) {
        if (::pipe(writerPipe) != 0) {
            return 2;
        }
        writer = ::fork();
        if (writer == 0) {
            ::close(writerPipe[1]);
            ::fcntl(writerPipe[0], F_SETFL, O_NONBLOCK);
            writeThroughout(path, writerPipe[0], seed);
        }
        ::close(writerPipe[0]);
    }

    std::mt19937 random(seed);
    std::map<std::int64_t, Row> model;
    Totals totals;
    std::string failure;
    for (int round = 0; round < rounds && failure.empty(); ++round) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return 2;
        }
        const unsigned driverSeed = seed * 100003u + static_cast<unsigned>(round);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            drive(path, driverSeed, fds[1]);
        }
        ::close(fds[1]);
        // Most kills land among the saves, some while the driver opens.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        std::string said;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
            said.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (WIFEXITED(status)) {
            failure = "driver exited with " + std::to_string(WEXITSTATUS(status));
        }

        // Replay what the driver said onto the model; the last save may be
        // announced and not acknowledged.
        std::istringstream lines(said);
        std::string line;
        std::optional<std::string> pending;
        while (std::getline(lines, line)) {
            if (line.empty() || line == "R") {
                continue;
            }
            if (line[0] == 'E') {
                failure = "driver: " + line.substr(2);
                break;
            }
            if (line[0] == 'F') {
                pending.reset();
                ++totals.refused;
                continue;
            }
            if (line[0] != 'A') {
                pending = line;
                continue;
            }
            if (!pending) {
                failure = "acknowledged nothing announced";
                break;
            }
            applySave(model, *pending, (*pending)[0] == 'I' ? std::stoll(line.substr(2)) : 0);
            ++totals.saves;
            pending.reset();
        }
        if (!failure.empty()) {
            break;
        }

        std::string problem;
        const auto stored = storedRows(path, problem);
        if (!problem.empty()) {
            failure = problem;
            break;
        }
        // The file must be the model, or the model with the pending save
        // applied whole.
        std::map<std::int64_t, Row> withPending = model;
        if (pending && (*pending)[0] == 'I') {
            for (const auto& [id, row] : stored) {
                if (!model.count(id)) {
                    applySave(withPending, *pending, id);
                }
            }
        } else if (pending) {
            applySave(withPending, *pending, 0);
        }
        if (stored == model) {
            totals.inFlightLost += pending ? 1 : 0;
        } else if (pending && stored == withPending) {
            ++totals.inFlightKept;
            model = withPending;
        } else {
            std::ostringstream out;
            out << "round " << round << ": the ledger is not what was saved";
            if (pending) {
                out << " (in flight: " << *pending << ")";
            }
            for (const auto& [id, row] : stored) {
                const auto m = model.find(id);
                if (m == model.end() || !(m->second == row)) {
                    out << "\n  stored " << id << ": " << describe(row);
                    if (m != model.end()) {
                        out << "\n   saved " << id << ": " << describe(m->second);
                    }
                }
            }
            for (const auto& [id, row] : model) {
                if (!stored.count(id)) {
                    out << "\n  missing " << id << ": " << describe(row);
                }
            }
            failure = out.str();
            break;
        }
        totals.entriesChecked += static_cast<long>(stored.size());
        ++totals.rounds;
    }

    if (withReader) {
        ::close(readerPipe[1]);
        int status = 0;
        ::waitpid(reader, &status, 0);
        if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            failure = "the reader failed";
        }
    }
    if (g_otherWriter) {
        ::close(writerPipe[1]);
        int status = 0;
        ::waitpid(writer, &status, 0);
        if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            failure = "the writer failed";
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    std::printf(
        "%s%s: %d of %d rounds survived, %ld acknowledged saves, %ld in flight kept whole, "
        "%ld in flight not written, %ld refused under a lock or a change elsewhere, %ld entries "
        "checked\n",
        wal ? "WAL" : "rollback journal",
        withReader ? " with a reader" : (g_otherWriter ? " with another writer" : ""),
        totals.rounds, rounds, totals.saves, totals.inFlightKept, totals.inFlightLost,
        totals.refused, totals.entriesChecked);
    if (!failure.empty()) {
        std::printf("FAIL: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
