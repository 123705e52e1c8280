/*
 * Checks one custom control from four sides: as the plugin library offers it, as a palette entry,
 * as a form file sets it up, and as enumeration text in a form converts to its properties. The
 * plugin and form paths come in as string macros, so those files must exist before the tests run.
 * Both form tests go through loadForm, which builds a widget tree with the plugin's control in it
 * and hands it over. The tests then find the control by object name and read its properties back,
 * and one also paints it on a recording canvas to show that the loaded values reach the drawing.
 */
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTest>
#include <QUiLoader>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include "../gui/RecordingCanvas.h"
#include "controls/ComponentPalette.h"
#include "controls/DigitNum.h"

using namespace vandrel;

class TestDesignerPlugin : public QObject {
    Q_OBJECT

private slots:
    void pluginOffersTheControlOnTheVandrelPage();
    void registerIsIdempotent();
    void formFileLoadsIntoWorkingControls();
    // Qt Test pairs this with enumValuesRead by the _data suffix and runs that test once for each
    // row added here.
    void enumValuesRead_data();
    void enumValuesRead();

private:
    static std::unique_ptr<QWidget> loadForm(QIODevice& device);
};

// Builds the form described by a device that the caller has already opened for reading. The caller
// owns the result, and its controls go with it. Failure comes back as null after a warning,
// because QVERIFY returns without a value and so can't be used in a function that returns one;
// callers must check the pointer.
std::unique_ptr<QWidget> TestDesignerPlugin::loadForm(QIODevice& device)
{
    QUiLoader loader;
    // The default search paths go first, so that a copy of the plugin installed elsewhere can't
    // stand in for the one under test.
    loader.clearPluginPaths();
    loader.addPluginPath(QStringLiteral(VANDREL_DESIGNER_PLUGIN_DIR));
    // A missing control is only warned about here; loading still goes on, and the warning helps
    // explain the failure that follows.
    if (!loader.availableWidgets().contains(QStringLiteral("TDigitNum"))) {
        qWarning("TDigitNum not offered by the plugins in %s", VANDREL_DESIGNER_PLUGIN_DIR);
    }
    std::unique_ptr<QWidget> form(loader.load(&device));
    if (!form) {
        qWarning("form did not load: %s", qPrintable(loader.errorString()));
    }
    return form;
}

void TestDesignerPlugin::pluginOffersTheControlOnTheVandrelPage()
{
    QPluginLoader plugin(QStringLiteral(VANDREL_DESIGNER_PLUGIN_FILE));
    QVERIFY2(plugin.load(), qPrintable(plugin.errorString()));
    auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(plugin.instance());
    QVERIFY(collection);

    const auto widgets = collection->customWidgets();
    // The count comes before front(), which must not be called on an empty list.
    QCOMPARE(widgets.size(), 1);
    QDesignerCustomWidgetInterface* w = widgets.front();
    QCOMPARE(w->name(), QStringLiteral("TDigitNum"));
    QCOMPARE(w->group(), QStringLiteral("Vandrel"));
    QCOMPARE(w->includeFile(), QStringLiteral("controls/DigitNum.h"));
    QVERIFY(!w->isContainer());

    QWidget parent;
    // The parent on the stack owns the new control and deletes it at the end of the test.
    QWidget* created = w->createWidget(&parent);
    QVERIFY(qobject_cast<TDigitNum*>(created));
    QCOMPARE(created->parentWidget(), &parent);

    // What designer drops: the class, a stem-and-number name, its own size.
    QXmlStreamReader xml(w->domXml());
    QString widgetClass, widgetName, width, height;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QLatin1String("widget")) {
            widgetClass = xml.attributes().value("class").toString();
            widgetName = xml.attributes().value("name").toString();
        } else if (xml.name() == QLatin1String("width")) {
            // Reading the text leaves the reader on the closing tag, so the loop's next readNext
            // goes on from there.
            width = xml.readElementText();
        } else if (xml.name() == QLatin1String("height")) {
            height = xml.readElementText();
        }
    }
    // atEnd() is also true after a parse error, so malformed XML ends the loop quietly and shows
    // up here.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(widgetClass, QStringLiteral("TDigitNum"));
    QCOMPARE(widgetName, QStringLiteral("DigitNum1"));
    QCOMPARE(width, QStringLiteral("96"));
    QCOMPARE(height, QStringLiteral("33"));
}

void TestDesignerPlugin::registerIsIdempotent()
{
    Digitnum::Register();
    Digitnum::Register();
    // Counts matching entries instead of stopping at the first, since a second registration would
    // show as 2. Entries of other classes are passed over.
    int found = 0;
    for (const PaletteEntry& e : RegisteredComponents()) {
        if (e.className == QStringLiteral("TDigitNum")) {
            ++found;
            QCOMPARE(e.page, QStringLiteral("Vandrel"));
            // Created without a parent, so the pointer has to own it.
            std::unique_ptr<QWidget> w(e.create(nullptr));
            QVERIFY(qobject_cast<TDigitNum*>(w.get()));
        }
    }
    QCOMPARE(found, 1);
}

void TestDesignerPlugin::formFileLoadsIntoWorkingControls()
{
    QFile file(QStringLiteral(VANDREL_DIGITNUM_FORM));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto form = loadForm(file);
    QVERIFY(form);

    auto* set = form->findChild<TDigitNum*>(QStringLiteral("DigitNum1"));
    QVERIFY(set);
    QCOMPARE(set->geometry(), QRect(10, 20, 144, 41));
    QCOMPARE(set->toolTip(), QStringLiteral("Saldo"));
    QCOMPARE(set->Tag(), 7);
    QCOMPARE(set->BorderStyle(), TFormBorderStyle::bsDialog);
    QCOMPARE(set->BrushColor(), clAqua);
    QCOMPARE(set->BrushStyle(), TBrushStyle::bsCross);
    QCOMPARE(set->LED_ON(), clLime);
    QCOMPARE(set->LED_OFF(), clBtnFace);
    QCOMPARE(set->LED_BRDoff(), clBtnShadow);
    QCOMPARE(set->CerosIzq(), true);
    QCOMPARE(set->Value(), 1234);
    QCOMPARE(set->MaxLength(), 6);

    // It works: six cells of w = 24 showing 001234, hatched in its colours.
    RecordingCanvas canvas;
    set->PaintTo(canvas);
    // One call for the background, then seven segments for each of six cells: 43 in all.
    QCOMPARE(canvas.calls.size(), std::size_t(1 + 6 * 7));
    QCOMPARE(canvas.calls.front().rect, QRect(0, 0, 144, 41));
    QCOMPARE(canvas.calls.front().brushColor, clAqua);
    const CanvasCall& unitsTop = canvas.calls[1];
    // Cells are painted from the right: the units come first, in cell 5, which starts at x = 5 *
    // 24 = 120, and the segment's first point lies 2 further in.
    QCOMPARE(unitsTop.points.front(), QPoint(5 * 24 + 2, 0));
    QCOMPARE(unitsTop.brushStyle, TBrushStyle::bsCross);
    // 4 lights its upper right segment, the leading zero its lower left.
    QCOMPARE(canvas.calls[1 + 4].brushColor, clLime);
    // The leftmost cell is painted last, after five cells of seven calls, so its segments are
    // calls 36 to 42 and this is call 41.
    QCOMPARE(canvas.calls[1 + 5 * 7 + 5].brushColor, clLime);
    // The same lower left segment is dark in the units' 4, so its outline takes the unlit border
    // colour.
    QCOMPARE(canvas.calls[1 + 5].penColor, clBtnShadow);

    // A control that the file only places keeps the constructor's values.
    auto* placed = form->findChild<TDigitNum*>(QStringLiteral("DigitNum2"));
    QVERIFY(placed);
    QCOMPARE(placed->BorderStyle(), TFormBorderStyle::bsSingle);
    QCOMPARE(placed->Brush().Style(), TBrushStyle::bsClear);
    QCOMPARE(placed->LED_ON(), clRed);
    QCOMPARE(placed->Value(), 0);
    QCOMPARE(placed->MaxLength(), 4);
}

void TestDesignerPlugin::enumValuesRead_data()
{
    // The column names and types must match the QFETCH lines in enumValuesRead.
    QTest::addColumn<QString>("border");
    QTest::addColumn<QString>("brush");
    // Designer writes the scope of the enumeration's meta-object; a form
    // written by hand may leave it out.
    QTest::newRow("as designer writes") << "vandrel::borders::bsToolWindow"
                                        << "vandrel::brushes::bsBDiagonal";
    QTest::newRow("bare") << "bsToolWindow"
                          << "bsBDiagonal";
}

void TestDesignerPlugin::enumValuesRead()
{
    QFETCH(QString, border);
    QFETCH(QString, brush);
    QByteArray ui
        = QStringLiteral("<ui version=\"4.0\"><widget class=\"QWidget\" name=\"Form\">"
                         "<widget class=\"TDigitNum\" name=\"DigitNum1\">"
                         "<property name=\"BorderStyle\" stdset=\"0\"><enum>%1</enum></property>"
                         "<property name=\"BrushStyle\" stdset=\"0\"><enum>%2</enum></property>"
                         "</widget></widget></ui>")
              .arg(border, brush)
              .toUtf8();
    // The buffer reads from ui without copying it, so ui has to outlive it.
    QBuffer buffer(&ui);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const auto form = loadForm(buffer);
    QVERIFY(form);
    auto* d = form->findChild<TDigitNum*>(QStringLiteral("DigitNum1"));
    QVERIFY(d);
    // Both rows expect the same values, with or without the scope.
    QCOMPARE(d->BorderStyle(), TFormBorderStyle::bsToolWindow);
    QCOMPARE(d->BrushStyle(), TBrushStyle::bsBDiagonal);
}

QTEST_MAIN(TestDesignerPlugin)
#include "tst_designer_plugin.moc"
