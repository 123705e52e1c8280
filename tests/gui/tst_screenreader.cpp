// What a screen reader reads of the main window's grid and find bar: the
// names of the rows and of the cell editor, the bar's Tab round and its
// message line. The focus changes it is told of need a real accessibility
// bus: tests/integration/accessibility_events.py records them.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "GuiLedger.h"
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

} // namespace

class TestScreenReader : public QObject {
    Q_OBJECT

private slots:
    void rowHeadersAndTheEditorAreNamed();
    void theFindBarIsAToolBarThatTabGoesRound();
};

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
