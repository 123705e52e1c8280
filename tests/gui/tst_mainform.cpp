// The main window as it starts and closes: its stored layout, the focus
// order, the controls' first state, and what closing does with a pending entry.

#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QtTest>

#include "GuiLedger.h"
#include "platform/db/EDatabaseError.h"
#include "platform/widgets/TBevel.h"
#include "platform/widgets/TBitBtn.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDateTimePicker.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TPanel.h"
#include "platform/widgets/TStatusBar.h"

using namespace vandrel;
using namespace vandrel::testing;

class TestMainForm : public QObject {
    Q_OBJECT

private slots:
    void startsFromItsStoredLayout();
    void controlsStartAsStored();
    void tabGoesRoundThePanelAndBackToTheGrid();
    void closingSavesThePendingEntry_data();
    void closingSavesThePendingEntry();
    void aFailedSaveKeepsTheWindowOpen();
    void sessionEndSavesThePendingEntry();
    void aLedgerThatCannotOpenShowsNoWindow();
};

void TestMainForm::startsFromItsStoredLayout()
{
    // On the screen it was laid out for, the window opens as stored: its
    // outer size 696 x 462 (the client area is what this platform's frame
    // leaves of it), the panel's controls and the fonts unchanged. The
    // figures are written out here, so that a wrong one in the layout fails.
    struct Stored {
        const char* name = nullptr;
        const char* parent = nullptr;
        QRect geometry; ///< empty: aligned or sized to its text, checked below
        int fontPixels = 0;
        const char* caption = nullptr;
    };
    // clang-format off
    const Stored stored[] = {
        {"StatusBar1",      "MainForm", {},                   11, nullptr},
        {"DBGrid1",         "MainForm", {},                   13, nullptr},
        {"Panel1",          "MainForm", {},                   11, nullptr},
        {"Label2",          "Panel1",   {},                   13, "y el"},
        {"Bevel1",          "Panel1",   {0,   8, 345, 41},    11, nullptr},
        {"Bevel2",          "Panel1",   {352, 8, 105, 41},    11, nullptr},
        {"DateTimePicker1", "Panel1",   {152, 16, 73, 21},    11, nullptr},
        {"DateTimePicker2", "Panel1",   {264, 16, 73, 21},    11, nullptr},
        {"BitBtn1",         "Panel1",   {360, 16, 89, 25},    11, "&Imprimir"},
        {"CheckBox1",       "Panel1",   {8,  20, 137, 17},    13, "&Ver Fechas entre el"},
    };
    // clang-format on
    LedgerWindow w(kTwoEntries);
    TMainForm& f = *w.form;
    QCOMPARE(f.screen()->size(), QSize(1024, 768));
    QCOMPARE(f.windowTitle(), QStringLiteral("Vandrel"));
    QTRY_COMPARE(f.frameGeometry(), QRect(248, 232, 696, 462));
    QCOMPARE(f.font().pixelSize(), 11);
    QVERIFY(!f.windowIcon().isNull());
    for (const Stored& c : stored) {
        auto* control = f.findChild<QWidget*>(QString::fromLatin1(c.name));
        QVERIFY2(control, c.name);
        QCOMPARE(control->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        if (!c.geometry.isEmpty()) {
            QCOMPARE(control->geometry(), c.geometry);
        }
        QCOMPARE(control->font().pixelSize(), c.fontPixels);
        if (c.caption) {
            QCOMPARE(control->property("text").toString(), QString::fromUtf8(c.caption));
        }
    }
    // The components are the controls of those names.
    QCOMPARE(f.Bevel1, f.findChild<TBevel*>(QStringLiteral("Bevel1")));
    QCOMPARE(f.Bevel2, f.findChild<TBevel*>(QStringLiteral("Bevel2")));
    QCOMPARE(f.DateTimePicker1, f.findChild<TDateTimePicker*>(QStringLiteral("DateTimePicker1")));
    QCOMPARE(f.DateTimePicker2, f.findChild<TDateTimePicker*>(QStringLiteral("DateTimePicker2")));
    // Aligned controls: panel on top, status bar at the bottom, grid between.
    const QSize client = f.size();
    QCOMPARE(f.Panel1->geometry(), QRect(0, 0, client.width(), 57));
    QCOMPARE(f.StatusBar1->geometry(), QRect(0, client.height() - 19, client.width(), 19));
    QCOMPARE(f.DBGrid1->geometry(), QRect(0, 57, client.width(), client.height() - 57 - 19));
    // The label is sized to its text from where it stands.
    QCOMPARE(f.Label2->geometry(), QRect(QPoint(232, 20), f.Label2->TextSize()));
    QCOMPARE(f.DBGrid1->horizontalHeader()->font().pixelSize(), 11);
}

void TestMainForm::controlsStartAsStored()
{
    LedgerWindow w(kTwoEntries);
    TMainForm& f = *w.form;
    QCOMPARE(f.DateTimePicker1->Date(), 36182.0);
    QCOMPARE(f.DateTimePicker2->Date(), 36182.0);
    QVERIFY(!f.CheckBox1->isChecked());
    QCOMPARE(f.CheckBox1->text(), QStringLiteral("&Ver Fechas entre el"));
    QCOMPARE(f.BitBtn1->text(), QStringLiteral("&Imprimir"));
    QCOMPARE(f.BitBtn1->Margin(), 5);
    QCOMPARE(f.BitBtn1->Spacing(), -1);
    QVERIFY(f.StatusBar1->currentMessage().isEmpty());
    QVERIFY(f.StatusBar1->isSizeGripEnabled());
    QTRY_VERIFY(f.DBGrid1->hasFocus());
    QCOMPARE(f.Table1.State(), DataSetState::Browse);
    QCOMPARE(f.Table1.RecNo(), 1);
}

void TestMainForm::tabGoesRoundThePanelAndBackToTheGrid()
{
    LedgerWindow w(kTwoEntries);
    TMainForm& f = *w.form;
    f.DateTimePicker1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(f.DateTimePicker1->hasFocus());
    const QList<QWidget*> expected = { f.DateTimePicker2, f.BitBtn1, f.CheckBox1, f.DBGrid1 };
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), next);
    }
}

void TestMainForm::closingSavesThePendingEntry_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("closeKey"); // 0: closed by the window system
    QTest::addColumn<QStringList>("stored");
    const QStringList both = { "2024-01-10|Uno||50", "2024-01-11|Dos|20|" };
    const QStringList typed = { "2024-01-10|Unos||50", both[1] };
    QTest::newRow("nothing pending") << QString() << 0 << both;
    QTest::newRow("an untouched new entry")
        << "insert" << 0 << (both + QStringList { "2026-12-22|||" });
    QTest::newRow("text still being typed") << "type" << 0 << typed;
    // Ctrl+W and Ctrl+Q close as Alt+F4 does, from the cell editor too.
    QTest::newRow("Ctrl+W, nothing pending") << QString() << int(Qt::Key_W) << both;
    QTest::newRow("Ctrl+Q, text still being typed") << "type" << int(Qt::Key_Q) << typed;
    QTest::newRow("Ctrl+W, text still being typed") << "type" << int(Qt::Key_W) << typed;
}

void TestMainForm::closingSavesThePendingEntry()
{
    QFETCH(QString, keys);
    QFETCH(int, closeKey);
    QFETCH(QStringList, stored);
    LedgerWindow w(kTwoEntries);
    w.click(0, 1);
    if (keys == "insert") {
        w.key(Qt::Key_Insert);
    } else if (keys == "type") {
        w.key(Qt::Key_F2);
        w.key(Qt::Key_End);
        w.type("s");
    }
    if (closeKey) {
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        w.key(Qt::Key(closeKey), Qt::ControlModifier);
        QTRY_VERIFY(!w.form->isVisible());
    } else {
        QVERIFY(w.form->close());
    }
    QVERIFY(w.boxes.boxes.empty());
    QStringList actual;
    for (const auto& r : StoredRows(w.path)) {
        actual << QString::fromStdString(r);
    }
    QCOMPARE(actual, stored);
}

void TestMainForm::aFailedSaveKeepsTheWindowOpen()
{
    LedgerWindow w(kTwoEntries);
    w.click(0, 0);
    w.type("31/2/99");
    QVERIFY(!w.form->close());
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    QCOMPARE(ErrorBoxText(w.boxes.boxes[0].text), QStringLiteral("'31/2/99' is not a valid date."));
    QVERIFY(w.form->isVisible());
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(w.grid->CellEditor()->text(), QStringLiteral("31/2/99"));

    // With the entry dropped, the window closes without a word.
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_Escape);
    QVERIFY(w.form->close());
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    QCOMPARE(StoredRows(w.path).front(), std::string("2024-01-10|Uno||50"));

    // An engine that refuses the save: its text, the window open, and the
    // entry saved once the lock is gone.
    LedgerWindow locked(kTwoEntries);
    locked.click(1, 1);
    locked.type("Tres");
    {
        SQLite::Database other(locked.path, SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        QVERIFY(!locked.form->close());
        QCOMPARE(locked.boxes.boxes.size(), std::size_t(1));
        QVERIFY(locked.boxes.boxes[0].text.contains(QStringLiteral("locked")));
        other.exec("ROLLBACK");
    }
    QVERIFY(locked.form->close());
    QCOMPARE(StoredRows(locked.path).back(), std::string("2024-01-11|Tres|20|"));
}

void TestMainForm::sessionEndSavesThePendingEntry()
{
    LedgerWindow w(kTwoEntries);
    w.click(1, 1);
    w.type("Cobrado");
    w.form->SessionEnding();
    QCOMPARE(StoredRows(w.path).back(), std::string("2024-01-11|Cobrado|20|"));
    // Nothing can be shown any more, so a failure stays silent.
    w.click(0, 0);
    w.type("99/99");
    w.form->SessionEnding();
    QVERIFY(w.boxes.boxes.empty());
}

void TestMainForm::aLedgerThatCannotOpenShowsNoWindow()
{
    const QString missing = QDir::temp().filePath(QStringLiteral("vandrel-no-such-folder/vdr.db"));
    try {
        TMainForm form(missing.toStdString());
        QFAIL("opened a ledger that does not exist");
    } catch (const EDatabaseError& e) {
        QVERIFY(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("The table file does not exist.")));
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QVERIFY(!top->isVisible());
    }
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
