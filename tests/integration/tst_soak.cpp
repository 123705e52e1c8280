// Two windows and a script share one ledger: random edits, new entries and
// deletions from all three, the windows looking at each other's and the
// script's commits now and then. Afterwards the file holds exactly what the
// acknowledged operations say, and each window shows exactly the file.
//
// The seed decides everything, in one order: which side acts, what it
// does, when the script's change comes (between two operations of the
// windows, or between a window's reading of an entry and its save or
// deletion of it, so that a guard must refuse it) and when a window looks.
// The script is another process, but it changes the ledger only when asked
// and the test waits for its report, so a seed runs the same operations
// every time. It runs for VANDREL_SOAK_SECONDS (20 by default; an hour is
// 3600), from a random seed it prints, or VANDREL_SOAK_SEED to run one
// again.
//
// Which fields each side writes keeps the expected ledger independent of the
// order in which the two processes' acknowledgements arrive: the script
// changes `Fecha` and `Haber`, the windows `Concepto` and `Debe`; both add
// whole entries and delete them. Every write still goes through the same
// guards, so a window's save or delete of an entry the script changed since
// it was read is refused, and counted.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include <QtTest>

#include <sqlite3.h>

#include "GuiLedger.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/TTable.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

struct Row {
    std::string fecha;
    std::string concepto;
    std::optional<double> debe;
    std::optional<double> haber;
    bool windowsWrote = false; ///< Concepto and Debe came from a window since
    bool operator==(const Row& o) const
    {
        return fecha == o.fecha && concepto == o.concepto && debe == o.debe && haber == o.haber;
    }
};

std::string number(const std::optional<double>& v)
{
    if (!v) {
        return "-";
    }
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, *v).ptr);
}

std::optional<double> parse(const std::string& s)
{
    if (s == "-") {
        return std::nullopt;
    }
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::string describe(const Row& r)
{
    return r.fecha + "|" + r.concepto + "|" + number(r.debe) + "|" + number(r.haber);
}

void say(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const auto n = ::write(fd, text.data(), text.size());
}

// The script: another program writing with plain SQL, one change for each
// byte the test sends it, until the pipe closes. It reports each change once
// committed, "I id fecha haber debe concepto", "U id fecha haber", "D id",
// or "N" when it changed nothing.
[[noreturn]] void script(const std::string& path, unsigned seed, int out, int stop)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE, 2000);
        for (int n = 0;; ++n) {
            char byte;
            if (::read(stop, &byte, 1) != 1) {
                break;
            }
            const std::string fecha = "20" + std::to_string(10 + pick(20)) + "-0"
                + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10));
            const std::optional<double> haber
                = pick(4) == 0 ? std::nullopt : std::optional<double>(pick(100000) / 100.0);
            auto bindHaber
                = [&](SQLite::Statement& st, int at) { haber ? st.bind(at, *haber) : st.bind(at); };
            try {
                const int op = pick(10);
                if (op < 3) {
                    const std::string concepto = "s-" + std::to_string(n);
                    const double debe = pick(1000) / 4.0;
                    SQLite::Statement st(
                        db, "INSERT INTO vdr (Fecha, Concepto, Debe, Haber) VALUES (?, ?, ?, ?)");
                    st.bind(1, fecha);
                    st.bind(2, concepto);
                    st.bind(3, debe);
                    bindHaber(st, 4);
                    st.exec();
                    std::string report = "I " + std::to_string(db.getLastInsertRowid());
                    for (const std::string& field :
                        { fecha, number(haber), number(debe), concepto }) {
                        report += " " + field;
                    }
                    say(out, report);
                } else {
                    const int count = db.execAndGet("SELECT count(*) FROM vdr").getInt();
                    if (count == 0) {
                        say(out, "N");
                        continue;
                    }
                    SQLite::Statement any(db, "SELECT ID FROM vdr ORDER BY ID LIMIT 1 OFFSET ?");
                    any.bind(1, pick(count));
                    any.executeStep();
                    const std::int64_t id = any.getColumn(0).getInt64();
                    any.reset();
                    if (op < 8) {
                        SQLite::Statement st(
                            db, "UPDATE vdr SET Fecha = ?, Haber = ? WHERE ID = ?");
                        st.bind(1, fecha);
                        bindHaber(st, 2);
                        st.bind(3, static_cast<int64_t>(id));
                        say(out,
                            st.exec() == 1
                                ? "U " + std::to_string(id) + " " + fecha + " " + number(haber)
                                : std::string("N"));
                    } else {
                        SQLite::Statement st(db, "DELETE FROM vdr WHERE ID = ?");
                        st.bind(1, static_cast<int64_t>(id));
                        say(out, st.exec() == 1 ? "D " + std::to_string(id) : std::string("N"));
                    }
                }
            } catch (const SQLite::Exception& e) {
                if ((e.getErrorCode() & 0xff) != SQLITE_BUSY) {
                    throw;
                }
                say(out, "N");
            }
        }
    } catch (const std::exception& e) {
        say(out, std::string("E ") + e.what());
        ::_exit(3);
    }
    ::_exit(0);
}

// Applies the script's reports read so far; false on a report of failure.
bool applyScript(std::string& unread, std::map<std::int64_t, Row>& model, QString& failure)
{
    std::size_t end;
    while ((end = unread.find('\n')) != std::string::npos) {
        std::istringstream line(unread.substr(0, end));
        unread.erase(0, end + 1);
        char kind;
        std::int64_t id = 0;
        line >> kind;
        if (kind == 'E') {
            failure = QString::fromStdString("script: " + line.str());
            return false;
        }
        if (kind == 'N') {
            continue;
        }
        line >> id;
        if (kind == 'I') {
            std::string fecha, haber, debe, concepto;
            line >> fecha >> haber >> debe >> concepto;
            Row& r = model[id];
            r.fecha = fecha;
            r.haber = parse(haber);
            // A window may have saved over it before its report came.
            if (!r.windowsWrote) {
                r.debe = parse(debe);
                r.concepto = concepto;
            }
        } else if (kind == 'U') {
            std::string fecha, haber;
            line >> fecha >> haber;
            // Reported after a window deleted it: the delete came later.
            if (auto r = model.find(id); r != model.end()) {
                r->second.fecha = fecha;
                r->second.haber = parse(haber);
            }
        } else {
            model.erase(id);
        }
    }
    return true;
}

std::map<std::int64_t, Row> stored(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY, 5000);
    SQLite::Statement st(db, "SELECT ID, Fecha, Concepto, Debe, Haber FROM vdr");
    std::map<std::int64_t, Row> rows;
    while (st.executeStep()) {
        Row r;
        r.fecha = st.getColumn(1).getString();
        r.concepto = st.getColumn(2).getString();
        if (!st.getColumn(3).isNull()) {
            r.debe = st.getColumn(3).getDouble();
        }
        if (!st.getColumn(4).isNull()) {
            r.haber = st.getColumn(4).getDouble();
        }
        rows[st.getColumn(0).getInt64()] = r;
    }
    return rows;
}

// The Concepto of each row a window's grid shows.
QStringList concepts(TDBGrid* grid)
{
    QStringList rows;
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        rows << grid->model()->index(r, 1).data().toString();
    }
    return rows;
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void twoWindowsAndAScriptShareOneLedger();
};

namespace {

int soakSeconds()
{
    const char* env = std::getenv("VANDREL_SOAK_SECONDS");
    return env && *env ? std::atoi(env) : 20;
}

} // namespace

void TestSoak::twoWindowsAndAScriptShareOneLedger()
{
    const int seconds = soakSeconds();
    const char* seedText = std::getenv("VANDREL_SOAK_SEED");
    const unsigned seed = seedText && *seedText
        ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
        : static_cast<unsigned>(std::random_device()());
    qInfo("soak: %d s, seed %u", seconds, seed);

    std::vector<LedgerEntry> entries;
    for (int i = 1; i <= 40; ++i) {
        entries.push_back(Entry("2024-01-10", ("Inicial-" + std::to_string(i)).c_str(), i, {}));
    }
    LedgerWindow a(entries);
    const std::string path = a.path;
    BoxRecorder boxes;
    TMainForm bForm(path);
    bForm.show();
    std::map<std::int64_t, Row> model = stored(path);

    int reports[2];
    int stop[2];
    QVERIFY(::pipe(reports) == 0 && ::pipe(stop) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reports[0]);
        ::close(stop[1]);
        script(path, seed, reports[1], stop[0]);
    }
    ::close(reports[1]);
    ::close(stop[0]);
    // A script that ended makes the next request fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::string unread;
    QString failure;
    // One change of the script's, waited for (with a deadline) and counted.
    auto scriptTurn = [&] {
        if (::write(stop[1], "+", 1) != 1) {
            failure = "the script ended before the test did";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (unread.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd { reports[0], POLLIN, 0 };
            char buf[4096];
            const ssize_t n = left.count() > 0 && ::poll(&fd, 1, static_cast<int>(left.count())) > 0
                ? ::read(reports[0], buf, sizeof buf)
                : 0;
            if (n <= 0) {
                failure = "the script did not report its change";
                return false;
            }
            unread.append(buf, static_cast<std::size_t>(n));
        }
        return applyScript(unread, model, failure);
    };

    struct Side {
        TMainForm* form;
        const char* name;
    };
    const Side sides[] = { { a.form.get(), "A" }, { &bForm, "B" } };
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    long acknowledged = 0;
    long refused = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
        // A change the windows have not seen yet.
        if (pick(3) == 0) {
            QVERIFY2(scriptTurn(), qPrintable(failure));
        }
        const Side& side = sides[pick(2)];
        TTable& t = side.form->Table1;
        const int choice = pick(4);
        const bool scriptBetween = pick(3) == 0;
        const double debe = pick(100000) / 100.0;
        const std::string concepto = std::string(side.name) + "-" + std::to_string(n);
        try {
            const int op = t.RecordCount() == 0 ? 1 : choice;
            if (op <= 1) {
                if (op == 1) {
                    t.Append();
                    side.form->Table1Fecha.SetText("05/03/24");
                    side.form->Table1Haber.SetText("1,5");
                } else {
                    t.MoveToRow(pick(t.RowCount()));
                    t.Edit();
                }
                const std::int64_t id = op == 1 ? 0 : side.form->Table1ID.AsInteger();
                // The script may change or delete this very entry now.
                if (scriptBetween) {
                    QVERIFY2(scriptTurn(), qPrintable(failure));
                }
                side.form->Table1Concepto.SetText(concepto);
                side.form->Table1Debe.SetAsFloat(debe);
                t.Post();
                QVERIFY2(op != 1 || side.form->Table1ID.AsInteger() != 0,
                    "a new entry, saved, shows no number");
                Row& r = model[op == 1 ? side.form->Table1ID.AsInteger() : id];
                if (op == 1) {
                    r.fecha = "2024-03-05";
                    r.haber = 1.5;
                }
                r.concepto = concepto;
                r.debe = debe;
                r.windowsWrote = true;
            } else {
                t.MoveToRow(pick(t.RowCount()));
                const std::int64_t id = side.form->Table1ID.AsInteger();
                if (scriptBetween) {
                    QVERIFY2(scriptTurn(), qPrintable(failure));
                }
                t.Delete();
                model.erase(id);
            }
            ++acknowledged;
        } catch (const EDatabaseError& e) {
            const std::string text = e.what();
            QVERIFY2(text.starts_with("The entry was changed by another program.")
                    || text.starts_with("Record/key deleted.")
                    || text.starts_with("The table is locked by another program."),
                text.c_str());
            if (t.State() != DataSetState::Browse) {
                t.Cancel();
            }
            ++refused;
        }
        // Each window looks at the file now and then, as its timer would.
        for (const Side& s : sides) {
            if (pick(2) == 0) {
                s.form->DBGrid1->FollowLiveChanges();
            }
        }
    }
    ::close(stop[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(reports[0]);
    QVERIFY2(unread.empty(), unread.c_str());
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    qInfo("soak: %ld acknowledged window operations, %ld refused", acknowledged, refused);
    QVERIFY(boxes.boxes.empty() && a.boxes.boxes.empty());

    const auto file = stored(path);
    for (const auto& [id, row] : file) {
        const auto m = model.find(id);
        QVERIFY2(m != model.end(),
            qPrintable(QString::fromStdString(
                "stored, never acknowledged: " + std::to_string(id) + " " + describe(row))));
        QVERIFY2(m->second == row,
            qPrintable(QString::fromStdString("entry " + std::to_string(id) + ": stored "
                + describe(row) + ", acknowledged " + describe(m->second))));
    }
    for (const auto& [id, row] : model) {
        QVERIFY2(file.count(id),
            qPrintable(QString::fromStdString(
                "acknowledged, not stored: " + std::to_string(id) + " " + describe(row))));
    }
    QCOMPARE(file.size(), model.size());

    // Both windows catch up with the file on their own: a window may still
    // be due its next look when the last change came.
    QStringList want;
    for (const auto& [id, row] : file) {
        want << QString::fromStdString(row.concepto);
    }
    for (const Side& side : sides) {
        QTRY_COMPARE_WITH_TIMEOUT(concepts(side.form->DBGrid1), want, 5000);
    }
}

int main(int argc, char** argv)
{
    // QtTest ends a test function after five minutes; a longer soak is given
    // its own time and some to check the file afterwards.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) {
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((soakSeconds() + 300) * 1000));
    }
    QApplication app(argc, argv);
    TestSoak test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_soak.moc"
