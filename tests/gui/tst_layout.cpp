// The main window in proportion: how it opens on screens of several sizes,
// and how its controls, the grid's columns and rows and the fonts follow
// every change of its size. This platform's window frame is 2 pixels on
// every side, so the client area is 4 pixels smaller than the outer size.

#include <QHeaderView>
#include <QScreen>
#include <QtTest>

#include "GuiLedger.h"
#include "platform/widgets/TBevel.h"
#include "platform/widgets/TBitBtn.h"
#include "platform/widgets/TCheckBox.h"
#include "platform/widgets/TDateTimePicker.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TPanel.h"
#include "platform/widgets/TStatusBar.h"
#include "ui/ElasticFormWindow.h"
#include "ui/MainFormLayout.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// kTwoEntries: the grid never needs a scroll bar, so its inner size is its
// size less its 1-pixel border.

using Widths = std::vector<int>;

/// Everything the layout sets, to compare one moment with another.
struct Snapshot {
    std::vector<QRect> rects;
    std::vector<int> fonts;
    int windowFont = 0;
    int titleFont = 0;
    Widths columns;
    int rowHeight = 0;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const TMainForm& f)
{
    Snapshot s;
    for (const ControlLayout& c : kMainFormLayout) {
        const auto* w = f.findChild<QWidget*>(QString::fromLatin1(c.name));
        s.rects.push_back(w->geometry());
        s.fonts.push_back(w->font().pixelSize());
    }
    s.windowFont = f.font().pixelSize();
    s.titleFont = f.DBGrid1->TitleFont().pixelSize();
    s.columns = f.DBGrid1->ColumnWidths();
    s.rowHeight = f.DBGrid1->RowHeight();
    return s;
}

struct Fonts {
    int window;
    int own; ///< the grid, the check box and the label
    int title;
};

void checkFonts(const TMainForm& f, const Fonts& px)
{
    QCOMPARE(f.font().pixelSize(), px.window);
    QCOMPARE(f.BitBtn1->font().pixelSize(), px.window);
    QCOMPARE(f.DateTimePicker2->font().pixelSize(), px.window);
    QCOMPARE(f.DBGrid1->font().pixelSize(), px.own);
    QCOMPARE(f.CheckBox1->font().pixelSize(), px.own);
    QCOMPARE(f.Label2->font().pixelSize(), px.own);
    QCOMPARE(f.DBGrid1->TitleFont().pixelSize(), px.title);
}

void resizeTo(TMainForm& f, QSize client)
{
    f.resize(client);
    QTRY_COMPARE(f.size(), client);
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT

private slots:
    void opensScaledToItsScreen();
    void followsTheWindowsSize();
    void repeatedResizesComeBackToTheSameLayout();
    void columnsTakeTheWidthOfTheirPlace();
    void rowsKeepTheirPlaceWhenTheirHeightChanges_data();
    void rowsKeepTheirPlaceWhenTheirHeightChanges();
};

void TestLayout::opensScaledToItsScreen()
{
    struct Expected {
        QRect frame;
        Fonts fonts;
        QRect checkBox;
        int panelHeight;
        int statusHeight;
        Widths columns;
        int rowHeight;
    };
    // The fonts in pixels: 8, 10 and 8 points on the design screen, then
    // shrinking and growing with the screen.
    const std::map<std::pair<int, int>, Expected> byScreen = {
        { { 1024, 768 },
            { { 248, 232, 696, 462 }, { 11, 13, 11 }, { 8, 20, 137, 17 }, 57, 19,
                { 12, 61, 276, 109, 109, 98 }, 18 } },
        { { 800, 600 },
            { { 194, 181, 544, 361 }, { 8, 9, 8 }, { 6, 16, 107, 13 }, 45, 15,
                { 9, 48, 216, 85, 85, 77 }, 14 } },
        { { 640, 480 },
            { { 155, 145, 435, 289 }, { 7, 8, 7 }, { 5, 12, 86, 11 }, 36, 12,
                { 8, 38, 172, 68, 68, 61 }, 11 } },
        { { 1280, 1024 },
            { { 310, 309, 870, 616 }, { 13, 16, 13 }, { 10, 27, 171, 23 }, 76, 25,
                { 15, 76, 345, 136, 136, 122 }, 24 } },
    };
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const auto found = byScreen.find({ screen.width(), screen.height() });
    QVERIFY2(found != byScreen.end(), "a screen of a size this test knows");
    const Expected& e = found->second;

    LedgerWindow w(kTwoEntries);
    TMainForm& f = *w.form;
    QTRY_COMPARE(f.frameGeometry(), e.frame);
    QCOMPARE(f.size(), e.frame.size() - QSize(4, 4));
    checkFonts(f, e.fonts);
    QCOMPARE(f.CheckBox1->geometry(), e.checkBox);
    QCOMPARE(f.Panel1->geometry(), QRect(0, 0, f.width(), e.panelHeight));
    QCOMPARE(
        f.StatusBar1->geometry(), QRect(0, f.height() - e.statusHeight, f.width(), e.statusHeight));
    QCOMPARE(f.DBGrid1->geometry(),
        QRect(0, e.panelHeight, f.width(), f.height() - e.panelHeight - e.statusHeight));
    QCOMPARE(f.DBGrid1->ColumnWidths(), e.columns);
    QCOMPARE(f.DBGrid1->RowHeight(), e.rowHeight);
    QCOMPARE(f.Label2->size(), f.Label2->TextSize());
    // The reference is the client size it opened with.
    QCOMPARE(f.ElasticForm1->Rules().Reference(), ElasticSize({ f.width(), f.height() }));
}

void TestLayout::followsTheWindowsSize()
{
    LedgerWindow w(kTwoEntries);
    TMainForm& f = *w.form;
    QTRY_COMPARE(f.size(), QSize(692, 458));
    QCOMPARE(f.DBGrid1->InnerSize(), QSize(690, 380));

    // Half as wide: the panel's lefts and widths halve (exact halves to the
    // even neighbour), tops and heights stay; the columns shrink with the
    // grid's inner width and the fonts by the smaller size ratio.
    resizeTo(f, { 346, 458 });
    QCOMPARE(f.CheckBox1->geometry(), QRect(4, 20, 68, 17));
    QCOMPARE(f.DateTimePicker1->geometry(), QRect(76, 16, 36, 21));
    QCOMPARE(f.BitBtn1->geometry(), QRect(180, 16, 44, 25));
    QCOMPARE(f.Bevel1->geometry(), QRect(0, 8, 172, 41));
    QCOMPARE(f.Label2->pos(), QPoint(116, 20));
    QCOMPARE(f.Panel1->geometry(), QRect(0, 0, 346, 57));
    QCOMPARE(f.StatusBar1->geometry(), QRect(0, 439, 346, 19));
    QCOMPARE(f.DBGrid1->geometry(), QRect(0, 57, 346, 382));
    QCOMPARE(f.DBGrid1->ColumnWidths(), Widths({ 6, 30, 138, 54, 54, 49 }));
    QCOMPARE(f.DBGrid1->RowHeight(), 18);
    checkFonts(f, { 5, 7, 5 });
    // The label is fitted to its text in its new font.
    QCOMPARE(f.Label2->size(), f.Label2->TextSize());
    QVERIFY(f.Label2->width() < 21);

    // Maximised, everything grows, fonts by the smaller ratio of the outer
    // size (1024 x 768) to the reference client size.
    f.showMaximized();
    QTRY_COMPARE(f.size(), QSize(1020, 764));
    QCOMPARE(f.CheckBox1->geometry(), QRect(12, 33, 202, 28));
    QCOMPARE(f.BitBtn1->geometry(), QRect(531, 27, 131, 42));
    QCOMPARE(f.Panel1->geometry(), QRect(0, 0, 1020, 95));
    QCOMPARE(f.StatusBar1->geometry(), QRect(0, 732, 1020, 32));
    QCOMPARE(f.DBGrid1->geometry(), QRect(0, 95, 1020, 637));
    QCOMPARE(f.DBGrid1->ColumnWidths(), Widths({ 18, 90, 407, 161, 161, 145 }));
    QCOMPARE(f.DBGrid1->RowHeight(), 30);
    checkFonts(f, { 16, 20, 16 });
    // The title row follows its font; the rows keep the height set.
    QVERIFY(f.DBGrid1->horizontalHeader()->height() > 17);
    QCOMPARE(f.DBGrid1->rowHeight(0), 30);
}

void TestLayout::repeatedResizesComeBackToTheSameLayout()
{
    LedgerWindow w(kTwoEntries);
    TMainForm& f = *w.form;
    QTRY_COMPARE(f.size(), QSize(692, 458));
    const Snapshot opened = snapshot(f);

    // Sizes whose ratios round every way, a tiny one, then back.
    for (const QSize s : { QSize(691, 457), QSize(333, 211), QSize(1001, 703), QSize(20, 10),
             QSize(517, 459), QSize(693, 459) }) {
        resizeTo(f, s);
    }
    resizeTo(f, { 692, 458 });
    QCOMPARE(snapshot(f), opened);

    // Maximise and restore.
    f.showMaximized();
    QTRY_COMPARE(f.size(), QSize(1020, 764));
    f.showNormal();
    QTRY_COMPARE(f.size(), QSize(692, 458));
    QCOMPARE(snapshot(f), opened);
}

void TestLayout::columnsTakeTheWidthOfTheirPlace()
{
    LedgerWindow w(kTwoEntries);
    TMainForm& f = *w.form;
    QTRY_COMPARE(f.size(), QSize(692, 458));
    QHeaderView* titles = f.DBGrid1->horizontalHeader();

    // Concepto dragged from the second place to the fourth, and Fecha made
    // wider by hand.
    titles->moveSection(1, 3);
    titles->resizeSection(0, 200);
    QCOMPARE(titles->logicalIndex(3), 1);

    resizeTo(f, { 346, 458 });
    QCOMPARE(f.DBGrid1->ColumnWidths(), Widths({ 6, 30, 138, 54, 54, 49 }));
    QCOMPARE(titles->sectionSize(0), 30); // the hand-set width is gone
    QCOMPARE(titles->sectionSize(2), 138); // Debe, now where Concepto was
    QCOMPARE(titles->sectionSize(1), 54); // Concepto, in Haber's old place
}

void TestLayout::rowsKeepTheirPlaceWhenTheirHeightChanges_data()
{
    // The rows the grid's view holds: all 300, or a window of 100 that has
    // moved down to the current entry.
    QTest::addColumn<int>("window");
    QTest::newRow("every row") << 0;
    QTest::newRow("a window of the rows") << 100;
}

void TestLayout::rowsKeepTheirPlaceWhenTheirHeightChanges()
{
    QFETCH(int, window);
    std::vector<LedgerEntry> many;
    many.reserve(300);
    for (int i = 0; i < 300; ++i) {
        many.push_back(Entry("2024-02-01", "Asiento", 1.0 + i, std::nullopt));
    }
    LedgerWindow w(many);
    TMainForm& f = *w.form;
    TDBGrid& grid = *f.DBGrid1;
    if (window > 0) {
        grid.SetWindowRows(window);
    }
    const int held = window > 0 ? window : 300;
    QTRY_COMPARE(f.size(), QSize(692, 458));
    f.Table1.SetRecNo(151);
    QTRY_VERIFY(grid.viewport()->rect().contains(grid.visualRect(grid.currentIndex())));
    const int top = grid.TopRow();
    QVERIFY(top > 100);

    // Taller: every row, those out of sight too, takes the new height; the
    // current row and the top row stay.
    resizeTo(f, { 692, 687 });
    const int height = grid.RowHeight();
    QVERIFY(height > 18);
    QCOMPARE(grid.verticalHeader()->count(), held);
    QCOMPARE(grid.rowHeight(0), height);
    QCOMPARE(grid.rowHeight(held - 1), height);
    QCOMPARE(grid.verticalHeader()->length(), held * height);
    QCOMPARE(grid.RowOf(grid.currentIndex()), 150);
    QCOMPARE(grid.TopRow(), top);
    QCOMPARE(w.cell(top, 2), QStringLiteral("%1,00 €").arg(top + 1));
    QTRY_VERIFY(grid.viewport()->rect().contains(grid.visualRect(grid.currentIndex())));

    // The grid still follows the data set: keys move, a new entry gets a
    // row of the same height.
    w.key(Qt::Key_Down);
    QCOMPARE(grid.RowOf(grid.currentIndex()), 151);
    w.key(Qt::Key_End, Qt::ControlModifier);
    w.key(Qt::Key_Down);
    QCOMPARE(w.state(), DataSetState::Insert);
    QTRY_COMPARE(grid.verticalHeader()->count(), window > 0 ? window : 301);
    const QModelIndex added = grid.IndexOf(300, 0);
    QVERIFY(added.isValid());
    QCOMPARE(grid.rowHeight(added.row()), height);
    QTRY_VERIFY(grid.viewport()->rect().contains(grid.visualRect(grid.currentIndex())));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
