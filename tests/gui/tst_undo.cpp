// Ctrl+Z and Ctrl+Y in the grid: each kind of save taken back and made
// again, a deleted entry back with its own ID and the values only another
// program could store, the refusal after another program's change, and the
// cell editor keeping Ctrl+Z for its own typing.

#include <QLineEdit>
#include <QtTest>

#include "GuiLedger.h"
#include "platform/db/TTable.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

enum Column { Fecha, Concepto, Debe, Haber, Saldo };

// Every stored value with its storage class, as SQL quotes it.
std::vector<std::string> exactRows(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement st(db,
        "SELECT quote(ID) || ' ' || quote(Fecha) || ' ' || quote(Concepto) || ' ' || quote(Debe) "
        "|| ' ' || quote(Haber) FROM vdr ORDER BY rowid");
    std::vector<std::string> rows;
    while (st.executeStep()) {
        rows.push_back(st.getColumn(0).getString());
    }
    return rows;
}

void undo(LedgerWindow& w)
{
    w.key(Qt::Key_Z, Qt::ControlModifier);
}

} // namespace

class TestUndo : public QObject {
    Q_OBJECT

private slots:
    void eachKindOfSaveGoesBackAndComesAgain();
    void aDeletedEntryComesBackWithItsIdAndForeignValues();
    void refusedAfterAnotherProgramsChange();
    void theCellEditorKeepsCtrlZForItsTyping();
};

void TestUndo::eachKindOfSaveGoesBackAndComesAgain()
{
    LedgerWindow w(kThree);
    const auto original = exactRows(w.path);
    // An edit, saved by moving on; a new entry; a deletion.
    w.click(0, Concepto);
    w.type("Cambiado");
    w.key(Qt::Key_Return);
    w.key(Qt::Key_Down);
    const auto edited = exactRows(w.path);
    w.key(Qt::Key_Insert);
    w.type("Nueva");
    w.key(Qt::Key_Return);
    w.key(Qt::Key_Up);
    const auto added = exactRows(w.path);
    w.click(2, Concepto);
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    const auto deleted = exactRows(w.path);
    QCOMPARE(deleted.size(), std::size_t(3));
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1)); // the deletion's question

    undo(w);
    QCOMPARE(exactRows(w.path), added);
    QCOMPARE(w.form->Table1.CurrentRow(), 2);
    undo(w);
    QCOMPARE(exactRows(w.path), edited);
    undo(w);
    QCOMPARE(exactRows(w.path), original);
    QCOMPARE(w.cell(0, Concepto), QStringLiteral("Uno"));
    QCOMPARE(w.form->Table1.CurrentRow(), 0);
    // Back at the opening, a further Ctrl+Z does nothing and says nothing.
    undo(w);
    QCOMPARE(exactRows(w.path), original);

    w.key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(exactRows(w.path), edited);
    QCOMPARE(w.cell(0, Concepto), QStringLiteral("Cambiado"));
    w.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(exactRows(w.path), added);
    w.key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(exactRows(w.path), deleted);
    QCOMPARE(w.grid->model()->rowCount(), 3);
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
}

void TestUndo::aDeletedEntryComesBackWithItsIdAndForeignValues()
{
    LedgerWindow w(kThree);
    {
        SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
        other.exec("UPDATE vdr SET Debe = 'doce', Fecha = '11.1.2024', Concepto = '"
            + std::string(90, 'x') + "' WHERE ID = 2");
    }
    w.form->Table1.Close();
    w.form->Table1.Open();
    const auto original = exactRows(w.path);
    w.click(1, Concepto);
    w.key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(exactRows(w.path).size(), std::size_t(2));
    undo(w);
    QCOMPARE(exactRows(w.path), original);
    QCOMPARE(w.form->Table1.CurrentRow(), 1);
    QCOMPARE(w.form->Table1ID.AsInteger(), std::int64_t(2));
    QCOMPARE(w.cell(1, Concepto), QString(80, 'x'));
}

void TestUndo::refusedAfterAnotherProgramsChange()
{
    LedgerWindow w(kThree);
    w.click(1, Debe);
    w.type("99");
    w.key(Qt::Key_Down);
    {
        SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
        other.exec("UPDATE vdr SET Concepto = 'De otro' WHERE ID = 2");
    }
    const auto theirs = exactRows(w.path);
    undo(w);
    QCOMPARE(w.boxes.boxes.size(), std::size_t(1));
    QCOMPARE(ErrorBoxText(w.boxes.boxes[0].text),
        QString::fromStdString("The entry was changed by another program.\nFile: " + w.path + "."));
    QCOMPARE(exactRows(w.path), theirs);
    QCOMPARE(w.state(), DataSetState::Browse);
    QVERIFY(w.form->Table1.CanUndo());
    // Once the other program has put the entry back, the undo goes through.
    {
        SQLite::Database other(w.path, SQLite::OPEN_READWRITE);
        other.exec("UPDATE vdr SET Concepto = 'Dos' WHERE ID = 2");
    }
    undo(w);
    QCOMPARE(StoredRows(w.path)[1], std::string("2024-01-11|Dos|20|"));
}

void TestUndo::theCellEditorKeepsCtrlZForItsTyping()
{
    LedgerWindow w(kThree);
    w.click(0, Concepto);
    w.type("X");
    w.key(Qt::Key_Down);
    const auto saved = exactRows(w.path);
    w.click(2, Concepto);
    w.type("abc");
    QLineEdit* editor = w.grid->CellEditor();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("abc"));
    undo(w);
    QCOMPARE(w.grid->CellEditor(), editor);
    QVERIFY(editor->text() != QStringLiteral("abc"));
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(exactRows(w.path), saved);
    // With the typed text applied and the entry still pending, nothing is
    // taken back either: there is no saved change of this entry yet.
    w.key(Qt::Key_Return);
    undo(w);
    QCOMPARE(w.state(), DataSetState::Edit);
    QCOMPARE(exactRows(w.path), saved);
    QVERIFY(w.boxes.boxes.empty());
}

QTEST_MAIN(TestUndo)
#include "tst_undo.moc"
