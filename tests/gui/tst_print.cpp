// The print command behind "Imprimir", on printers a test controls: the
// progress window, Cancel, a click during a run, what the grid is left on,
// and every way a run can fail.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include "FakePrinter.h"
#include "GuiLedger.h"
#include "PrintTesting.h"
#include "platform/report/widgets/TQRProgressForm.h"
#include "platform/widgets/TBitBtn.h"
#include "report/TForm1.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

/// The main window, the report holder and a printer of the test's own.
struct PrintWindow {
    explicit PrintWindow(int rows)
        : window(NumberedEntries(rows))
        , form1(window.form->Table1)
    {
        window.form->SetReportHolder(&form1);
        form1.SetPrinter(&printer);
        // Messages before every row, as the run's steps are counted here.
        form1.MessageInterval = std::chrono::milliseconds(0);
    }

    TTable& table() { return window.form->Table1; }
    void click() { QTest::mouseClick(window.form->BitBtn1, Qt::LeftButton); }

    /// Runs `step` at every message processing of the next click's run.
    void clickRunning(std::function<void()> step)
    {
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, std::move(step));
        timer.start();
        click();
        timer.stop();
    }

    LedgerWindow window;
    TForm1 form1;
    FakePrinter printer;
};

} // namespace

class TestPrint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void printsTheRowsTheGridShows();
    void progressWindowWhileRunning();
    void progressShowsMultiplesOfFiveOnly();
    void clickDuringARunDoesNothing();
    void cancelStopsBeforeTheNextRow();
    void noPrinterInstalledDoesNothing();
    void noDefaultPrinterIsAnError();
    void failedSaveStillHandsOverWhatWasDrawn();
    void spoolerRefusalIsShown();
    void aPendingEntryIsSettledFirst();

private:
    QTemporaryDir m_tmp;
};

void TestPrint::initTestCase()
{
    // The print files go here, so that a file left behind is seen.
    QVERIFY(m_tmp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
}

void TestPrint::cleanup()
{
    const QStringList left = QDir(m_tmp.path()).entryList({ "vandrel-print-*" }, QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    QVERIFY(!ShownProgressWindow());
}

void TestPrint::printsTheRowsTheGridShows()
{
    PrintWindow p(100);
    p.form1.MessageInterval = kPrintMessageInterval; // the windows wait to paint
    p.table().SetRecNo(10);
    p.click();
    QCOMPARE(p.printer.submitted.size(), 1u);
    const FakePrinter::Job& job = p.printer.submitted[0];
    QCOMPARE(job.printer, std::string("Oficina"));
    QCOMPARE(job.title, std::string("( Vandrel ) "));
    QCOMPARE(job.settings.Copies, 1);
    QCOMPARE(job.settings.Duplex, false);
    QCOMPARE(job.settings.PaperSource, 0);
    QVERIFY(job.fileExisted);
    QVERIFY(job.fileSize > 0);
    QCOMPARE(p.form1.QuickRep1.RowsPrinted(), 100);
    QCOMPARE(p.form1.QuickRep1.PageNumber(), 3);
    // The grid is left on the last row, whatever row was current before.
    QCOMPARE(p.table().RecNo(), 100);
    QCOMPARE(p.window.grid->currentIndex().row(), 99);
    QVERIFY(p.window.boxes.boxes.empty());
    QVERIFY(p.form1.QuickRep1.Available());
    // The window paints again on its own once the run is over.
    QVERIFY(p.window.form->updatesEnabled());
}

void TestPrint::progressWindowWhileRunning()
{
    PrintWindow p(100);
    bool seen = false;
    QStringList statuses;
    p.clickRunning([&] {
        TQRProgressForm* w = ShownProgressWindow();
        QVERIFY(w);
        if (!seen) {
            seen = true;
            QCOMPARE(w->windowTitle(), QStringLiteral("Printing progress"));
            QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
            QCOMPARE(w->size(), QSize(147, 84));
            // Not modal: the main window takes input while it is up.
            QVERIFY(!w->isModal());
            QVERIFY(!QApplication::activeModalWidget());
            QVERIFY(
                (w->frameGeometry().center() - w->screen()->geometry().center()).manhattanLength()
                <= 2);
            QCOMPARE(w->ProgressBar->geometry(), QRect(10, 10, 127, 15));
            QCOMPARE(w->Info->geometry(), QRect(0, 28, 145, 13));
            QCOMPARE(w->Info->alignment(), Qt::AlignCenter);
            QCOMPARE(w->CancelButton->geometry(), QRect(36, 52, 75, 25));
            QCOMPARE(w->CancelButton->text(), QStringLiteral("Cancel"));
            QCOMPARE(w->Info->text(), QString());
            QCOMPARE(w->ProgressBar->value(), 0);
        }
        statuses << w->Info->text();
    });
    QVERIFY(seen);
    statuses.removeDuplicates();
    QVERIFY(statuses.size() > 5);
    const QRegularExpression status(QStringLiteral("^(\\d+)%  Completed$"));
    for (const QString& s : statuses) {
        if (s.isEmpty()) {
            continue;
        }
        const auto m = status.match(s);
        QVERIFY2(m.hasMatch(), qPrintable(s));
        QCOMPARE(m.captured(1).toInt() % 5, 0);
    }
    QCOMPARE(p.printer.submitted.size(), 1u);
}

void TestPrint::progressShowsMultiplesOfFiveOnly()
{
    TQRProgressForm w;
    w.SetProgress(7);
    QCOMPARE(w.ProgressBar->value(), 0);
    QCOMPARE(w.Info->text(), QString());
    w.SetProgress(35);
    QCOMPARE(w.ProgressBar->value(), 35);
    QCOMPARE(w.Info->text(), QStringLiteral("35%  Completed"));
    w.SetProgress(38);
    QCOMPARE(w.ProgressBar->value(), 35);
    QCOMPARE(w.Info->text(), QStringLiteral("35%  Completed"));
    int cancels = 0;
    w.OnCancel = [&] { ++cancels; };
    QTest::mouseClick(w.CancelButton, Qt::LeftButton);
    QCOMPARE(cancels, 1);
    // Escape and the close box cancel too; the window stays until the run
    // that owns it has ended.
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(cancels, 2);
    w.close();
    QCOMPARE(cancels, 3);
    QVERIFY(w.isVisible());
}

void TestPrint::clickDuringARunDoesNothing()
{
    PrintWindow p(20);
    int clicks = 0;
    p.clickRunning([&] {
        if (clicks++ < 3) {
            p.click();
        }
    });
    QCOMPARE(clicks > 3, true);
    QCOMPARE(p.printer.submitted.size(), 1u);
    // Once the run has ended a click starts a new one.
    p.click();
    QCOMPARE(p.printer.submitted.size(), 2u);
}

void TestPrint::cancelStopsBeforeTheNextRow()
{
    PrintWindow p(100);
    p.clickRunning([&] {
        TQRProgressForm* w = ShownProgressWindow();
        if (w && w->ProgressBar->value() >= 10) {
            QTest::mouseClick(w->CancelButton, Qt::LeftButton);
        }
    });
    QVERIFY(p.printer.submitted.empty());
    const int printed = p.form1.QuickRep1.RowsPrinted();
    QVERIFY(printed >= 10);
    QVERIFY(printed < 100);
    // The first row not printed is current.
    QCOMPARE(p.table().RecNo(), printed + 1);
    QCOMPARE(p.window.grid->currentIndex().row(), printed);
    QVERIFY(p.window.boxes.boxes.empty());
    QVERIFY(p.form1.QuickRep1.Available());
}

void TestPrint::noPrinterInstalledDoesNothing()
{
    PrintWindow p(20);
    p.printer.installed = false;
    p.table().SetRecNo(5);
    bool windowSeen = false;
    p.clickRunning([&] { windowSeen = windowSeen || ShownProgressWindow(); });
    QVERIFY(!windowSeen);
    QVERIFY(p.printer.submitted.empty());
    QVERIFY(p.window.boxes.boxes.empty());
    QCOMPARE(p.table().RecNo(), 5);
}

void TestPrint::noDefaultPrinterIsAnError()
{
    PrintWindow p(20);
    p.printer.defaultPrinter.clear();
    p.table().SetRecNo(5);
    p.click();
    QCOMPARE(p.window.boxes.boxes.size(), 1u);
    QCOMPARE(p.window.boxes.boxes[0].kind, MessageBoxKind::Error);
    QCOMPARE(p.window.boxes.boxes[0].text,
        QStringLiteral("There is no default printer currently selected."));
    QVERIFY(p.printer.submitted.empty());
    QCOMPARE(p.table().RecNo(), 5);
    QVERIFY(p.form1.QuickRep1.Available());
}

void TestPrint::failedSaveStillHandsOverWhatWasDrawn()
{
    PrintWindow p(20);
    p.form1.MessageInterval = kPrintMessageInterval;
    p.table().Edit();
    p.window.form->Table1Concepto.SetText("Cambiado");
    {
        SQLite::Database other(p.window.path, SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        p.click();
        other.exec("ROLLBACK");
    }
    QCOMPARE(p.window.boxes.boxes.size(), 1u);
    QVERIFY2(
        p.window.boxes.boxes[0].text.contains("locked"), qPrintable(p.window.boxes.boxes[0].text));
    // The document that was started goes out with what it holds.
    QCOMPARE(p.printer.submitted.size(), 1u);
    QVERIFY(p.printer.submitted[0].fileSize > 0);
    QCOMPARE(p.table().State(), DataSetState::Edit);
    QVERIFY(p.form1.QuickRep1.Available());
    QVERIFY(p.window.form->updatesEnabled());
    p.click();
    QCOMPARE(p.printer.submitted.size(), 2u);
    QCOMPARE(p.window.boxes.boxes.size(), 1u);
    QCOMPARE(StoredRows(p.window.path)[0], std::string("2026-02-01|Cambiado|1.5|3"));
}

void TestPrint::spoolerRefusalIsShown()
{
    PrintWindow p(3);
    p.printer.refusal = "The printer is not accepting jobs";
    p.click();
    QCOMPARE(p.window.boxes.boxes.size(), 1u);
    QCOMPARE(p.window.boxes.boxes[0].text, QStringLiteral("The printer is not accepting jobs."));
    QVERIFY(p.form1.QuickRep1.Available());
}

void TestPrint::aPendingEntryIsSettledFirst()
{
    PrintWindow p(3);
    // An untouched new entry is dropped and does not print.
    p.table().Append();
    p.click();
    QCOMPARE(p.table().State(), DataSetState::Browse);
    QCOMPARE(p.form1.QuickRep1.RowsPrinted(), 3);
    QCOMPARE(StoredRows(p.window.path).size(), 3u);

    // The main window has the keyboard again, and text typed into a cell
    // and not yet applied is saved, and prints.
    QTRY_COMPARE(QApplication::activeWindow(), p.window.form.get());
    p.window.click(1, 1);
    p.window.type(QStringLiteral("Tecleado"));
    QVERIFY(p.window.grid->findChild<QLineEdit*>());
    p.printer.keepCopyAt = p.window.path + ".pdf";
    p.click();
    QCOMPARE(StoredRows(p.window.path)[1], std::string("2026-02-01|Tecleado|1.5|3"));
    QCOMPARE(p.form1.QuickRep1.RowsPrinted(), 3);
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
        { QString::fromStdString(p.printer.keepCopyAt), QStringLiteral("-") });
    QVERIFY(text.waitForFinished(30000));
    QVERIFY(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Tecleado")));
    QFile::remove(QString::fromStdString(p.printer.keepCopyAt));
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
