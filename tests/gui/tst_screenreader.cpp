// What a screen reader reads of the main window's grid and find bar: the
// names of the rows and of the cell editor, the grid's own table, the bar's
// Tab round and its message line. The focus changes a reader is told of need
// a real accessibility bus: tests/integration/accessibility_events.py records
// them.

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "GuiLedger.h"
#include "platform/widgets/TDBGridAccessible.h"
#include "platform/widgets/TFindBar.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

std::vector<LedgerEntry> numbered(int n)
{
    std::vector<LedgerEntry> entries;
    for (int i = 1; i <= n; ++i) {
        entries.push_back(
            Entry("2024-01-10", ("Apunte " + std::to_string(i)).c_str(), 1.0, std::nullopt));
    }
    return entries;
}

QString nameOf(QAccessibleInterface* iface)
{
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("(none)");
}

} // namespace

class TestScreenReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rowHeadersAndTheEditorAreNamed();
    void theGridIsATableOfItsOwn();
    void aTitlesActionSortsAsAClickDoes();
    void theEditorIsItsCellsChild();
    void theFindBarIsAToolBarThatTabGoesRound();
};

void TestScreenReader::initTestCase()
{
    // With no bus on this platform the tree can be walked but no event is
    // sent: the focus events are recorded by the accessibility test.
    InstallGridAccessibility();
}

void TestScreenReader::theGridIsATableOfItsOwn()
{
    LedgerWindow w(numbered(3));
    w.click(1, 1);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(w.grid);
    QVERIFY(grid && grid->tableInterface());
    QAccessibleTableInterface* table = grid->tableInterface();
    QCOMPARE(grid->role(), QAccessible::Table);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 5);
    // The titles first, then each row: its indicator, then its cells.
    QCOMPARE(grid->childCount(), 5 + 3 * 6);
    QStringList titles;
    for (int i = 0; i < 5; ++i) {
        titles << nameOf(grid->child(i));
        QCOMPARE(grid->child(i)->role(), QAccessible::ColumnHeader);
    }
    QCOMPARE(titles, (QStringList { "Fecha", "Concepto", "Debe", "Haber", "Saldo" }));
    QCOMPARE(grid->child(11)->role(), QAccessible::RowHeader);
    QCOMPARE(nameOf(grid->child(11)), QStringLiteral("Fila 2, actual"));
    QAccessibleInterface* cell = table->cellAt(1, 1);
    QCOMPARE(grid->child(13), cell);
    QCOMPARE(nameOf(cell), QStringLiteral("Apunte 2"));
    QCOMPARE(cell->text(QAccessible::Description), QStringLiteral("Concepto, fila 2"));
    QVERIFY(cell->state().focused);
    QVERIFY(!table->cellAt(0, 1)->state().focused);
    for (int i : { 0, 4, 5, 6, 13, 22 }) {
        QCOMPARE(grid->indexOfChild(grid->child(i)), i);
        QCOMPARE(grid->child(i)->parent(), grid);
    }
    QCOMPARE(grid->child(23), nullptr);
    QAccessibleTableCellInterface* place = cell->tableCellInterface();
    QVERIFY(place);
    QCOMPARE(place->rowIndex(), 1);
    QCOMPARE(place->columnIndex(), 1);
    QCOMPARE(nameOf(place->columnHeaderCells().value(0)), QStringLiteral("Concepto"));
    QCOMPARE(nameOf(place->rowHeaderCells().value(0)), QStringLiteral("Fila 2, actual"));
    // A reader's point lands on the cell under it.
    QCOMPARE(grid->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);

    // A new row moves every row's place: the parts are made anew, the old
    // ones gone, none left standing for another row.
    const QAccessible::Id old = QAccessible::uniqueId(cell);
    w.key(Qt::Key_Insert);
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(QAccessible::accessibleInterface(old), nullptr);
    QCOMPARE(nameOf(grid->child(11)), QStringLiteral("Fila 2, actual, nueva"));
    QCOMPARE(
        table->cellAt(2, 1)->text(QAccessible::Description), QStringLiteral("Concepto, fila 3"));
    QCOMPARE(nameOf(table->cellAt(2, 1)), QStringLiteral("Apunte 2"));
    w.key(Qt::Key_Escape);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->cellAt(3, 1), nullptr);
}

void TestScreenReader::aTitlesActionSortsAsAClickDoes()
{
    LedgerWindow w({
        Entry("2024-01-10", "b", 1.0, std::nullopt),
        Entry("2024-01-11", "c", 1.0, std::nullopt),
        Entry("2024-01-12", "a", 1.0, std::nullopt),
    });
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(w.grid);
    QAccessibleInterface* title = grid->child(1);
    QAccessibleActionInterface* action = title->actionInterface();
    QVERIFY(action);
    QCOMPARE(action->actionNames(), QStringList { QAccessibleActionInterface::pressAction() });
    QVERIFY(!grid->child(5)->actionInterface()); // a row's indicator sorts nothing
    struct Press {
        QString order;
        QString firstRows;
    };
    QList<Press> pressed;
    for (int i = 0; i < 3; ++i) {
        action->doAction(QAccessibleActionInterface::pressAction());
        // The sort goes on between events, as a click's does.
        QTRY_VERIFY(!w.form->Table1.Working());
        pressed.append(
            { title->text(QAccessible::Description), w.cell(0, 1) + w.cell(1, 1) + w.cell(2, 1) });
    }
    QCOMPARE(pressed[0].order, QStringLiteral("orden ascendente"));
    QCOMPARE(pressed[0].firstRows, QStringLiteral("abc"));
    QCOMPARE(pressed[1].order, QStringLiteral("orden descendente"));
    QCOMPARE(pressed[1].firstRows, QStringLiteral("cba"));
    QCOMPARE(pressed[2].order, QString());
    QCOMPARE(pressed[2].firstRows, QStringLiteral("bca"));
}

void TestScreenReader::theEditorIsItsCellsChild()
{
    LedgerWindow w(numbered(3));
    w.click(2, 1);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(w.grid);
    QAccessibleInterface* cell = grid->tableInterface()->cellAt(2, 1);
    QCOMPARE(cell->childCount(), 0);
    w.key(Qt::Key_F2);
    QVERIFY(w.grid->CellEditor());
    QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(w.grid->CellEditor());
    QCOMPARE(editor->role(), QAccessible::EditableText);
    QCOMPARE(nameOf(editor), QStringLiteral("Concepto, fila 3"));
    QCOMPARE(editor->parent(), cell);
    QCOMPARE(cell->childCount(), 1);
    QCOMPARE(cell->child(0), editor);
    QCOMPARE(cell->indexOfChild(editor), 0);
    QCOMPARE(grid->tableInterface()->cellAt(1, 1)->childCount(), 0);
    // What is typed is read from the editor, and written through it.
    QAccessibleTextInterface* text = editor->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("Apunte 3"));
    editor->editableTextInterface()->replaceText(0, 6, QStringLiteral("Nota"));
    QCOMPARE(w.grid->CellEditor()->text(), QStringLiteral("Nota 3"));
    w.key(Qt::Key_Return);
    QCOMPARE(w.cell(2, 1), QStringLiteral("Nota 3"));
    QCOMPARE(cell->childCount(), 0);
}

void TestScreenReader::rowHeadersAndTheEditorAreNamed()
{
    LedgerWindow w(numbered(3));
    QAbstractItemModel* model = w.grid->model();
    auto row = [&](int r) {
        return model->headerData(r, Qt::Vertical, Qt::AccessibleTextRole).toString();
    };
    w.click(1, 1);
    QCOMPARE(row(0), QStringLiteral("Fila 1"));
    QCOMPARE(row(1), QStringLiteral("Fila 2, actual"));
    w.type("x");
    QCOMPARE(row(1), QStringLiteral("Fila 2, actual, en edición"));
    QCOMPARE(w.grid->CellEditor()->accessibleName(), QStringLiteral("Concepto, fila 2"));
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_Escape);
    w.key(Qt::Key_Insert);
    QCOMPARE(row(1), QStringLiteral("Fila 2, actual, nueva"));
    QCOMPARE(row(2), QStringLiteral("Fila 3"));
}

void TestScreenReader::theFindBarIsAToolBarThatTabGoesRound()
{
    LedgerWindow w(numbered(3));
    w.key(Qt::Key_F, Qt::ControlModifier);
    auto* bar = w.form->findChild<TFindBar*>();
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->accessibleName(), QStringLiteral("Buscar"));
    QCOMPARE(QApplication::focusWidget(), bar->TextField());
    // A button by the name a reader gives it: its own, or its caption.
    auto focused = [&] {
        QWidget* now = QApplication::focusWidget();
        if (now == bar->TextField()) {
            return QStringLiteral("field");
        }
        auto* button = qobject_cast<QAbstractButton*>(now);
        return !now->accessibleName().isEmpty() ? now->accessibleName()
            : button                            ? button->text()
                                                : QString();
    };
    QStringList reached;
    for (int i = 0; i < 4; ++i) {
        w.key(Qt::Key_Tab);
        reached << focused();
    }
    QCOMPARE(reached, (QStringList { "Siguiente", "Anterior", "Cerrar", "field" }));
    w.key(Qt::Key_Backtab);
    QCOMPARE(focused(), QStringLiteral("Cerrar"));
    // Escape from a button closes the bar as from the field.
    w.key(Qt::Key_Backtab);
    w.key(Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), w.grid);
    w.key(Qt::Key_F, Qt::ControlModifier);
    // The message line is shown anew with each message, which is when a
    // screen reader speaks it.
    auto* line = bar->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(line);
    int shown = 0;
    struct ShowCounter : QObject {
        int* count = nullptr;
        bool eventFilter(QObject*, QEvent* e) override
        {
            *count += e->type() == QEvent::Show;
            return false;
        }
    } counter;
    counter.count = &shown;
    for (QLabel* l : bar->findChildren<QLabel*>()) {
        l->installEventFilter(&counter);
    }
    bar->ShowMessage(QStringLiteral("No se encontró «x»."));
    bar->ShowMessage(QStringLiteral("No se encontró «x»."));
    QCOMPARE(shown, 2);
}

QTEST_MAIN(TestScreenReader)

#include "tst_screenreader.moc"
