// Which printer "Imprimir" takes: the one lp would use. A private cupsd,
// with its own configuration folder and socket, started and stopped here,
// holds four queues that print into /dev/null; HOME is a temporary folder
// whose ~/.cups/lpoptions each case writes, and CUPS_SERVERROOT the private
// configuration folder, whose lpoptions stands for the system's.
//
// Without cupsd installed the tests skip, unless VANDREL_REQUIRE_SPOOLER is
// set (CI sets it), when that is a failure.

#include <sys/stat.h>

#include <cups/cups.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "GuiLedger.h"
#include "PrintTesting.h"
#include "TemporaryFolder.h"
#include "platform/report/widgets/ReportPrinter.h"
#include "platform/widgets/TBitBtn.h"
#include "report/TForm1.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// An absolute path, so the check for its presence and the start in initTestCase mean the same
// binary, whatever PATH says.
constexpr char kCupsd[] = "/usr/sbin/cupsd";

// The folder must exist already, since opening a file does not create one. The text reaches the
// disk when f closes on return, so a reader started next sees it whole. A failed QVERIFY2 leaves
// just this helper; the caller runs on with the failure recorded.
void writeFile(const std::string& path, const QByteArray& text)
{
    QFile f(QString::fromStdString(path));
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(f.fileName()));
    f.write(text);
}

/// Writes the lpoptions file at path with a Default line for printer, or
/// removes it when printer is empty.
void setLpoptionsDefault(const std::string& path, const QByteArray& printer)
{
    if (printer.isEmpty()) {
        // The result is ignored because the file is often not there, as when init runs before the
        // first case.
        QFile::remove(QString::fromStdString(path));
    } else {
        writeFile(path, "Default " + printer + "\n");
    }
}

// An empty value unsets the variable instead of setting it to an empty string, so an empty column
// in the data table means "not set".
void setVariable(const char* name, const QByteArray& value)
{
    if (value.isEmpty()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

/// The numbers of this user's jobs on a queue.
QList<int> jobsOn(const char* queue)
{
    cups_job_t* jobs = nullptr;
    // Asks for finished jobs too, since a job printed into /dev/null can be done before the test
    // looks. With no jobs, or a negative count from a failed request, the list comes back empty.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 1, CUPS_WHICHJOBS_ALL);
    QList<int> ids;
    for (int i = 0; i < n; ++i) {
        ids.append(jobs[i].id);
    }
    cupsFreeJobs(n, jobs);
    return ids;
}

} // namespace

class TestPrinterChoice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void theDefaultIsTheOneLpUses_data();
    void theDefaultIsTheOneLpUses();
    void aVariableNamingTheLpoptionsDefaultPrintsThere();
    // Has to stay last: QtTest runs the slots in the order declared, and this one deletes Delta,
    // which the first row of the data table expects as the server's default.
    void noDefaultAnywhereIsTheKnownError();

private:
    /// Runs lpadmin on the private server; fails the test when it fails.
    void lpadmin(const QStringList& args);

    TemporaryFolder m_folder { "printer-choice" };
    std::string m_home;
    std::string m_serverRoot;
    // Declared after m_folder, so it is destroyed first: a cupsd still running after a failed test
    // is killed before the folder object goes.
    QProcess m_cupsd;
};

void TestPrinterChoice::initTestCase()
{
    if (!QFile::exists(QString::fromLatin1(kCupsd))) {
        if (qEnvironmentVariableIsSet("VANDREL_REQUIRE_SPOOLER")) {
            QFAIL("the spooler is required but cupsd is not installed");
        }
        QSKIP("cupsd is not installed");
    }
    // The scheduler runs backends as its own user, which has to reach the
    // spool folder and the socket.
    QVERIFY(::chmod(m_folder.path().c_str(), 0755) == 0);
    m_home = m_folder.file("home");
    m_serverRoot = m_folder.file("etc");
    // mkpath makes the parents as well, so "home/.cups" also gives home. The folder etc has to be
    // there before the two configuration files are written into it.
    for (const char* dir : { "home/.cups", "etc", "spool", "cache", "state", "tmp", "log" }) {
        QVERIFY(QDir().mkpath(QString::fromStdString(m_folder.file(dir))));
    }
    const std::string socket = m_folder.file("cups.sock");
    // The socket is the one address listened on, so no port can clash with a system spooler. With
    // no authentication asked for, lpadmin can add and delete queues without a password.
    writeFile(m_serverRoot + "/cupsd.conf",
        QByteArray("Listen ") + socket.c_str()
            + "\n"
              "Browsing No\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    QByteArray files = "FileDevice Yes\n";
    // Each pair becomes one line, "RequestRoot" and "spool" giving RequestRoot and the full path
    // of spool, which keeps the server's files in the temporary folder. The first pair names its
    // type because bare braces alone would leave the list's type undeducible.
    for (const auto& [directive, dir] :
        { std::pair { "ServerRoot", "etc" }, { "RequestRoot", "spool" }, { "CacheDir", "cache" },
            { "StateDir", "state" }, { "TempDir", "tmp" }, { "ErrorLog", "log/error_log" },
            { "AccessLog", "log/access_log" }, { "PageLog", "log/page_log" } }) {
        files += QByteArray(directive) + ' ' + m_folder.file(dir).c_str() + '\n';
    }
    writeFile(m_serverRoot + "/cups-files.conf", files);

    // libcups reads HOME and CUPS_SERVERROOT once, at its first call in a
    // thread: they are set before any.
    qputenv("HOME", QByteArray::fromStdString(m_home));
    qputenv("CUPS_SERVERROOT", QByteArray::fromStdString(m_serverRoot));
    // Takes a socket path as well as a host name. The lpadmin processes inherit it, so they and
    // libcups in this process reach the same private server.
    qputenv("CUPS_SERVER", QByteArray::fromStdString(socket));
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");

    m_cupsd.setProcessChannelMode(QProcess::ForwardedChannels);
    // -f keeps cupsd in the foreground, so it stays the child that m_cupsd can watch and
    // terminate.
    m_cupsd.start(QString::fromLatin1(kCupsd),
        { "-f", "-c", QString::fromStdString(m_serverRoot + "/cupsd.conf"), "-s",
            QString::fromStdString(m_serverRoot + "/cups-files.conf") });
    QVERIFY(m_cupsd.waitForStarted());
    // waitForStarted tells just that the process runs; lpadmin can connect once the socket exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(socket)), 10000);
    for (const char* queue : { "Alfa", "Beta", "Gamma", "Delta" }) {
        // -E has to follow -p: there it enables the queue and makes it accept jobs, while before
        // -p it asks for encryption.
        lpadmin({ "-p", queue, "-v", "file:///dev/null", "-E" });
    }
    lpadmin({ "-d", "Delta" });
}

void TestPrinterChoice::cleanupTestCase()
{
    // waitForFinished returns false for a process that is not running, so without this check a
    // skipped or failed start would fail here too.
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        QVERIFY(m_cupsd.waitForFinished(10000));
    }
}

void TestPrinterChoice::init()
{
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    setLpoptionsDefault(m_home + "/.cups/lpoptions", {});
    setLpoptionsDefault(m_serverRoot + "/lpoptions", {});
}

void TestPrinterChoice::lpadmin(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("lpadmin"), args);
    // Also false when lpadmin could not be started at all.
    QVERIFY(p.waitForFinished(30000));
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
        qPrintable(args.join(' ') + ": " + QString::fromLocal8Bit(p.readAll())));
}

void TestPrinterChoice::theDefaultIsTheOneLpUses_data()
{
    QTest::addColumn<QByteArray>("lpdest");
    QTest::addColumn<QByteArray>("printer");
    QTest::addColumn<QByteArray>("userDefault");
    QTest::addColumn<QByteArray>("systemDefault");
    QTest::addColumn<QString>("expected");

    // The server's default is Delta throughout.
    QTest::newRow("the server's") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                                  << "Delta";
    QTest::newRow("the system's lpoptions")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("Gamma") << "Gamma";
    QTest::newRow("the user's lpoptions before the system's")
        << QByteArray() << QByteArray() << QByteArray("Beta") << QByteArray("Gamma") << "Beta";
    QTest::newRow("PRINTER before lpoptions")
        << QByteArray() << QByteArray("Alfa") << QByteArray("Beta") << QByteArray("Gamma")
        << "Alfa";
    QTest::newRow("LPDEST before PRINTER") << QByteArray("Gamma") << QByteArray("Alfa")
                                           << QByteArray("Beta") << QByteArray() << "Gamma";
    QTest::newRow("PRINTER and the user's lpoptions the same")
        << QByteArray() << QByteArray("Beta") << QByteArray("Beta") << QByteArray() << "Beta";
    QTest::newRow("LPDEST and the user's lpoptions the same")
        << QByteArray("Beta") << QByteArray() << QByteArray("Beta") << QByteArray() << "Beta";
    QTest::newRow("LPDEST and the system's lpoptions the same")
        << QByteArray("Alfa") << QByteArray() << QByteArray() << QByteArray("Alfa") << "Alfa";
    // The part after the slash is an instance, a saved set of options for the queue; the expected
    // name is the queue's alone.
    QTest::newRow("an instance names its queue")
        << QByteArray() << QByteArray("Gamma/dos") << QByteArray() << QByteArray() << "Gamma";
}

void TestPrinterChoice::theDefaultIsTheOneLpUses()
{
    QFETCH(QByteArray, lpdest);
    QFETCH(QByteArray, printer);
    QFETCH(QByteArray, userDefault);
    QFETCH(QByteArray, systemDefault);
    QFETCH(QString, expected);
    setVariable("LPDEST", lpdest);
    setVariable("PRINTER", printer);
    setLpoptionsDefault(m_home + "/.cups/lpoptions", userDefault);
    setLpoptionsDefault(m_serverRoot + "/lpoptions", systemDefault);

    // Made after the variables and files are in place. The paths libcups looks in stay the same
    // from row to row; just the contents change.
    SystemPrinter system;
    QCOMPARE(QString::fromStdString(system.DefaultPrinter()), expected);
}

void TestPrinterChoice::aVariableNamingTheLpoptionsDefaultPrintsThere()
{
    for (const char* variable : { "PRINTER", "LPDEST" }) {
        // QtTest calls init once for the whole function, so it is repeated here; otherwise PRINTER
        // would still be set in the LPDEST pass.
        init();
        qputenv(variable, "Beta");
        setLpoptionsDefault(m_home + "/.cups/lpoptions", "Beta");
        // In the second pass Beta already holds the first pass's job, so finding a job there
        // proves nothing; the new number must be missing from this list.
        const QList<int> before = jobsOn("Beta");

        LedgerWindow window(NumberedEntries(5));
        TForm1 form1(window.form->Table1);
        window.form->SetReportHolder(&form1);
        QTest::mouseClick(window.form->BitBtn1, Qt::LeftButton);
        const QString box = window.boxes.boxes.empty() ? QString() : window.boxes.boxes[0].text;
        QVERIFY2(box.isEmpty(), qPrintable(variable + QStringLiteral(": ") + box));
        // The cast to a reference throws if the form's printer is of another type, so a substitute
        // cannot pass unnoticed.
        const int id = dynamic_cast<SystemPrinter&>(form1.Printer()).LastJobId();
        QVERIFY2(id > 0, variable);
        QVERIFY2(!before.contains(id) && jobsOn("Beta").contains(id), variable);
    }
}

void TestPrinterChoice::noDefaultAnywhereIsTheKnownError()
{
    // A PRINTER of "lp" is the old placeholder lp itself passes over.
    qputenv("PRINTER", "lp");
    // Alfa, Beta and Gamma remain, so the empty name below comes from having no default, not from
    // having no printers.
    lpadmin({ "-x", "Delta" });
    SystemPrinter system;
    QCOMPARE(QString::fromStdString(system.DefaultPrinter()), QString());

    LedgerWindow window(NumberedEntries(5));
    TForm1 form1(window.form->Table1);
    window.form->SetReportHolder(&form1);
    // Row 3 of 5 is neither the first nor the last, so a move to either end by the refused print
    // would show in the last check.
    window.form->Table1.SetRecNo(3);
    QTest::mouseClick(window.form->BitBtn1, Qt::LeftButton);
    // A mismatch returns from the test, so the index 0 below is read only when a box exists.
    QCOMPARE(window.boxes.boxes.size(), 1u);
    QCOMPARE(window.boxes.boxes[0].text,
        QStringLiteral("There is no default printer currently selected."));
    QCOMPARE(window.form->Table1.RecNo(), 3);
}

QTEST_MAIN(TestPrinterChoice)
#include "tst_printer_choice.moc"
