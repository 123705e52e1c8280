// "Imprimir" against the system's real spooler: the job it receives, the
// pages the queue's printer produces, a cancelled run that sends nothing,
// and a system with no printer at all.
//
// Needs a cups-pdf queue as the default printer, so that nothing comes out
// of a real printer. Without one the tests skip, unless
// VANDREL_REQUIRE_SPOOLER is set (CI sets it), when that is a failure.

#include <cups/cups.h>

#include <QDir>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "GuiLedger.h"
#include "PrintTesting.h"
#include "platform/report/widgets/TQRProgressForm.h"
#include "platform/widgets/TBitBtn.h"
#include "report/TForm1.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

/// The spooler's number of the last job this window's printer handed over;
/// 0 for none. Other programs (other test runs too) may print meanwhile, so
/// the tests look at their own jobs only.
int lastJob(TForm1& form1)
{
    return dynamic_cast<SystemPrinter&>(form1.Printer()).LastJobId();
}

struct JobInfo {
    QString name;
    int state = 0;
    int impressions = -1;
    QString media;
    int orientation = 0;
    int copies = 0;
    QString sides;
};

/// A job's attributes as the spooler holds them (IPP Get-Job-Attributes).
JobInfo jobInfo(int id)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(
        request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    JobInfo info;
    if (!response) {
        return info;
    }
    if (auto* a = ippFindAttribute(response, "job-name", IPP_TAG_NAME)) {
        info.name = QString::fromUtf8(ippGetString(a, 0, nullptr));
    }
    if (auto* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
        info.state = ippGetInteger(a, 0);
    }
    if (auto* a = ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER)) {
        info.impressions = ippGetInteger(a, 0);
    }
    if (auto* a = ippFindAttribute(response, "media", IPP_TAG_ZERO)) {
        info.media = QString::fromUtf8(ippGetString(a, 0, nullptr));
    }
    if (auto* a = ippFindAttribute(response, "orientation-requested", IPP_TAG_ENUM)) {
        info.orientation = ippGetInteger(a, 0);
    }
    if (auto* a = ippFindAttribute(response, "sides", IPP_TAG_KEYWORD)) {
        info.sides = QString::fromUtf8(ippGetString(a, 0, nullptr));
    }
    if (auto* a = ippFindAttribute(response, "copies", IPP_TAG_INTEGER)) {
        info.copies = ippGetInteger(a, 0);
    }
    ippDelete(response);
    return info;
}

QString pdfinfo(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), { file });
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// Whether the queue writes PDF files instead of printing.
bool isPdfQueue(const QString& name)
{
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    bool pdf = false;
    if (cups_dest_t* d = cupsGetDest(name.toUtf8().constData(), nullptr, n, dests)) {
        const char* uri = cupsGetOption("device-uri", d->num_options, d->options);
        pdf = uri && QByteArray(uri).startsWith("cups-pdf:");
    }
    cupsFreeDests(n, dests);
    return pdf;
}

} // namespace

class TestSpooler : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void printsTheLedgerAsOneA4Job();
    void aCancelledRunSendsNothing();
    void noPrinterInstalledDoesNothing();

private:
    QTemporaryDir m_tmp;
};

void TestSpooler::initTestCase()
{
    const QString printer = QPrinterInfo::defaultPrinterName();
    if (printer.isEmpty() || !isPdfQueue(printer)) {
        if (qEnvironmentVariableIsSet("VANDREL_REQUIRE_SPOOLER")) {
            QFAIL("the spooler is required but the default printer is no cups-pdf queue");
        }
        QSKIP("the default printer is no cups-pdf queue");
    }
    QVERIFY(m_tmp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
}

void TestSpooler::cleanup()
{
    const QStringList left = QDir(m_tmp.path()).entryList({ "vandrel-print-*" }, QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

void TestSpooler::printsTheLedgerAsOneA4Job()
{
    LedgerWindow window(NumberedEntries(100));
    TForm1 form1(window.form->Table1);
    window.form->SetReportHolder(&form1);
    QTest::mouseClick(window.form->BitBtn1, Qt::LeftButton);
    QVERIFY(window.boxes.boxes.empty());

    const int id = lastJob(form1);
    QVERIFY(id > 0);
    QTRY_VERIFY_WITH_TIMEOUT(jobInfo(id).state >= IPP_JSTATE_CANCELED, 60000);
    const JobInfo job = jobInfo(id);
    QCOMPARE(job.state, int(IPP_JSTATE_COMPLETED));
    QCOMPARE(job.name, QStringLiteral("( Vandrel ) "));
    QCOMPARE(job.impressions, 3);
    QCOMPARE(job.orientation, int(IPP_ORIENT_PORTRAIT));
    QCOMPARE(job.copies, 1);
    // A4 and one-sided were asked for because the queue offers them.
    QCOMPARE(job.media, QStringLiteral(CUPS_MEDIA_A4));
    QCOMPARE(job.sides, QStringLiteral(CUPS_SIDES_ONE_SIDED));

    // cups-pdf writes its output into the job owner's ~/PDF.
    const QDir out(QDir::homePath() + QStringLiteral("/PDF"));
    const QStringList files = out.entryList({ QStringLiteral("*job_%1.pdf").arg(id) }, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString info = pdfinfo(out.filePath(files[0]));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
    QFile::remove(out.filePath(files[0]));
}

void TestSpooler::aCancelledRunSendsNothing()
{
    LedgerWindow window(NumberedEntries(3000));
    TForm1 form1(window.form->Table1);
    window.form->SetReportHolder(&form1);
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, [] {
        TQRProgressForm* w = ShownProgressWindow();
        if (w && w->ProgressBar->value() >= 5) {
            QTest::mouseClick(w->CancelButton, Qt::LeftButton);
        }
    });
    timer.start();
    QTest::mouseClick(window.form->BitBtn1, Qt::LeftButton);
    timer.stop();
    QVERIFY(form1.QuickRep1.RowsPrinted() < 3000);
    QVERIFY(window.boxes.boxes.empty());
    QCOMPARE(lastJob(form1), 0);
}

void TestSpooler::noPrinterInstalledDoesNothing()
{
    LedgerWindow window(NumberedEntries(10));
    TForm1 form1(window.form->Table1);
    window.form->SetReportHolder(&form1);
    window.form->Table1.SetRecNo(4);
    // A spooler nobody listens at: the system has no printer.
    cupsSetServer("/nonexistent/vandrel-test/cups.sock");
    QVERIFY(QPrinterInfo::availablePrinterNames().isEmpty());
    bool windowSeen = false;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, [&] { windowSeen = windowSeen || ShownProgressWindow(); });
    timer.start();
    QTest::mouseClick(window.form->BitBtn1, Qt::LeftButton);
    timer.stop();
    cupsSetServer(nullptr);
    QVERIFY(!windowSeen);
    QVERIFY(window.boxes.boxes.empty());
    QCOMPARE(window.form->Table1.RecNo(), 4);
    QCOMPARE(form1.QuickRep1.RowsPrinted(), 0);
    QCOMPARE(lastJob(form1), 0);
}

QTEST_MAIN(TestSpooler)
#include "tst_spooler.moc"
