// Taking saved changes back and making them again: exact stored values,
// rows removed and brought back under their own rowid, several levels, and
// the refusal, changing nothing, when another program changed the row since.

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/SqlConnection.h"
#include "platform/db/TableStore.h"
#include "platform/db/UndoHistory.h"
#include "ledger/LedgerTable.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

class UndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path, { kPrimeroSegundoTercero[0], kPrimeroSegundoTercero[1] });
        // Values the ledger's fields cannot show, and a column they do not
        // know, as another program may keep them.
        ExecSql(path,
            "ALTER TABLE vdr ADD COLUMN Nota TEXT;"
            "UPDATE vdr SET Debe = 'doce', Nota = x'00ff10', Fecha = '10.1.2024' WHERE ID = 1");
        db.emplace(path, SQLite::OPEN_READWRITE);
        other.emplace(path, SQLite::OPEN_READWRITE);
        history.emplace(db->getHandle(), path, "vdr");
    }

    // The ledger as it was before the test, for each case of a table.
    void fresh()
    {
        history.reset();
        db.reset();
        other.reset();
        std::filesystem::remove(path);
        SetUp();
    }

    // Every stored value with its storage class, as SQL quotes it.
    std::vector<std::string> dump()
    {
        SQLite::Statement st(*other,
            "SELECT rowid || ' ' || quote(ID) || ' ' || quote(Fecha) || ' ' || quote(Concepto) "
            "|| ' ' || quote(Debe) || ' ' || quote(Haber) || ' ' || quote(Nota) FROM vdr ORDER BY "
            "rowid");
        std::vector<std::string> rows;
        while (st.executeStep()) {
            rows.push_back(st.getColumn(0).getString());
        }
        return rows;
    }

    // A save as the data set makes it: the row read before and after a
    // write on the history's own connection.
    void save(std::int64_t rowId, const std::string& sql)
    {
        UndoStep step { rowId, history->ReadRow(rowId), std::nullopt };
        db->exec(sql);
        if (!step.before) {
            step.rowId = db->getLastInsertRowid();
        }
        step.after = history->ReadRow(step.rowId);
        history->Record(std::move(step));
    }

    std::string errorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const EDatabaseError& e) {
            const std::string text = e.what();
            return text.substr(0, text.find('\n'));
        }
        return "";
    }

    TempDir dir;
    std::string path;
    std::optional<SQLite::Database> db;
    std::optional<SQLite::Database> other; ///< another program
    std::optional<UndoHistory> history;
};

TEST_F(UndoTest, EachKindOfSaveGoesBackExactlyAndComesAgain)
{
    struct Case {
        const char* name;
        std::int64_t rowId; // 0 for a new row
        const char* sql;
    };
    const Case cases[] = {
        // An edit of one field leaves the values it did not touch as stored.
        { "edit", 1, "UPDATE vdr SET Concepto = 'Cambiado' WHERE rowid = 1" },
        { "edit to empty", 2, "UPDATE vdr SET Debe = NULL, Fecha = NULL WHERE rowid = 2" },
        { "new entry", 0,
            "INSERT INTO vdr (Fecha, Concepto, Haber) VALUES ('2024-02-01', 'Nuevo', 7.25)" },
        // The removed row comes back with its ID and every foreign value.
        { "deletion", 1, "DELETE FROM vdr WHERE rowid = 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const auto original = dump();
        save(c.rowId, c.sql);
        const auto changed = dump();
        ASSERT_NE(changed, original);
        ASSERT_TRUE(history->CanUndo());
        history->Undo();
        EXPECT_EQ(dump(), original);
        EXPECT_FALSE(history->CanUndo());
        EXPECT_TRUE(history->CanRedo());
        history->Redo();
        EXPECT_EQ(dump(), changed);
        history->Undo();
        EXPECT_EQ(dump(), original);
    }
}

TEST_F(UndoTest, TheDeletedRowKeepsItsRowidAboveTheNumbering)
{
    // The last entry removed and brought back: new entries still number
    // after it, so no ID is ever given twice.
    save(2, "DELETE FROM vdr WHERE rowid = 2");
    history->Undo();
    EXPECT_EQ(dump().back(), "2 2 '2024-01-11' 'Segundo' 20 NULL NULL");
    other->exec("INSERT INTO vdr (Concepto) VALUES ('Tercero')");
    EXPECT_EQ(other->execAndGet("SELECT max(ID) FROM vdr").getInt64(), 3);
}

TEST_F(UndoTest, SeveralLevelsBackToTheStartAndForwardAgain)
{
    std::vector<std::vector<std::string>> states { dump() };
    save(1, "UPDATE vdr SET Haber = 60 WHERE rowid = 1");
    states.push_back(dump());
    save(0, "INSERT INTO vdr (Concepto) VALUES ('Nuevo')");
    states.push_back(dump());
    save(2, "DELETE FROM vdr WHERE rowid = 2");
    states.push_back(dump());
    save(1, "UPDATE vdr SET Haber = 70, Concepto = 'Otra vez' WHERE rowid = 1");
    states.push_back(dump());
    ASSERT_EQ(history->UndoCount(), 4u);
    for (std::size_t n = 4; n > 0; --n) {
        history->Undo();
        EXPECT_EQ(dump(), states[n - 1]) << n;
    }
    EXPECT_EQ(errorOf([&] { history->Undo(); }), "There is no change to undo.");
    for (std::size_t n = 1; n <= 4; ++n) {
        history->Redo();
        EXPECT_EQ(dump(), states[n]) << n;
    }
    EXPECT_EQ(errorOf([&] { history->Redo(); }), "There is no change to redo.");

    // A new change after going back forgets the changes taken back.
    history->Undo();
    history->Undo();
    save(1, "UPDATE vdr SET Concepto = 'Rama' WHERE rowid = 1");
    EXPECT_EQ(history->UndoCount(), 3u);
    EXPECT_FALSE(history->CanRedo());
}

TEST_F(UndoTest, ASaveThatChangedNothingIsNoStep)
{
    save(1, "UPDATE vdr SET Concepto = Concepto WHERE rowid = 1");
    EXPECT_FALSE(history->CanUndo());
}

TEST_F(UndoTest, RefusedWhenAnotherProgramChangedTheRowSince)
{
    struct Case {
        const char* name;
        std::int64_t rowId;
        const char* ours;
        const char* theirs;
    };
    const Case cases[] = {
        { "their edit of the same field", 1, "UPDATE vdr SET Concepto = 'Mío' WHERE rowid = 1",
            "UPDATE vdr SET Concepto = 'Suyo' WHERE rowid = 1" },
        // Even a field the edit did not touch, or one the ledger does not show.
        { "their edit of another field", 1, "UPDATE vdr SET Concepto = 'Mío' WHERE rowid = 1",
            "UPDATE vdr SET Nota = 'suya' WHERE rowid = 1" },
        { "their deletion", 1, "UPDATE vdr SET Concepto = 'Mío' WHERE rowid = 1",
            "DELETE FROM vdr WHERE rowid = 1" },
        { "their edit of our new row", 0, "INSERT INTO vdr (Concepto) VALUES ('Nuevo')",
            "UPDATE vdr SET Haber = 1 WHERE rowid = 3" },
        // A row now in the place of the one we removed is not overwritten.
        { "their row in our deleted row's place", 2, "DELETE FROM vdr WHERE rowid = 2",
            "INSERT INTO vdr (rowid, Concepto) VALUES (2, 'Otro')" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        save(c.rowId, c.ours);
        other->exec(c.theirs);
        const auto theirs = dump();
        EXPECT_EQ(errorOf([&] { history->Undo(); }), "The entry was changed by another program.");
        EXPECT_EQ(dump(), theirs);
        EXPECT_EQ(history->UndoCount(), 1u);
        EXPECT_EQ(history->RedoCount(), 0u);
    }
}

TEST_F(UndoTest, RedoRefusedWhenTheRowChangedAfterTheUndo)
{
    save(1, "UPDATE vdr SET Concepto = 'Mío' WHERE rowid = 1");
    history->Undo();
    other->exec("UPDATE vdr SET Haber = 5 WHERE rowid = 1");
    const auto theirs = dump();
    EXPECT_EQ(errorOf([&] { history->Redo(); }), "The entry was changed by another program.");
    EXPECT_EQ(dump(), theirs);
    EXPECT_EQ(history->RedoCount(), 1u);
}

TEST_F(UndoTest, ALockHeldElsewhereRefusesTheUndoAndKeepsTheStep)
{
    save(1, "UPDATE vdr SET Concepto = 'Mío' WHERE rowid = 1");
    const auto ours = dump();
    db->exec("PRAGMA busy_timeout = 0");
    other->exec("BEGIN IMMEDIATE");
    EXPECT_EQ(errorOf([&] { history->Undo(); }), "The table is locked by another program.");
    other->exec("ROLLBACK");
    EXPECT_EQ(dump(), ours);
    EXPECT_EQ(history->UndoCount(), 1u);
    history->Undo();
    EXPECT_NE(dump(), ours);
}

// The same through the data set, as the grid's keys use it.
class DataSetUndoTest : public UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        ledger = std::make_unique<LedgerTable>();
        t().TableName = path;
        t().SetFormatSettings(SpanishSettings());
        t().SetClock([] { return EncodeDate(2026, 12, 22); });
        t().Open();
    }
    void TearDown() override { ledger.reset(); }

    TTable& t() { return ledger->Table1; }
    // The current entry as the grid shows it.
    std::string current()
    {
        return std::to_string(t().RecNo()) + " " + ledger->Table1ID.AsString() + " "
            + ledger->Table1Concepto.AsString();
    }

    std::unique_ptr<LedgerTable> ledger;
};

TEST_F(DataSetUndoTest, EditsNewEntriesAndDeletionsGoBackAndComeAgain)
{
    const auto original = dump();
    t().Edit();
    ledger->Table1Concepto.SetAsString("Cambiado");
    t().Post();
    const auto edited = dump();
    t().Append();
    ledger->Table1Concepto.SetAsString("Nuevo");
    ledger->Table1Haber.SetAsFloat(9.5);
    t().Post();
    const auto added = dump();
    t().First();
    t().Delete();
    ASSERT_EQ(t().RecordCount(), 2);

    // The deleted entry comes back with its ID and the values its fields
    // cannot show (text in Debe, a date in another form, a column they do
    // not know), and is current again.
    ASSERT_TRUE(t().CanUndo());
    t().Undo();
    EXPECT_EQ(dump(), added);
    EXPECT_EQ(current(), "1 1 Cambiado");
    t().Undo();
    EXPECT_EQ(dump(), edited);
    EXPECT_EQ(t().RecordCount(), 2);
    t().Undo();
    EXPECT_EQ(dump(), original);
    EXPECT_EQ(current(), "1 1 Primero");
    EXPECT_FALSE(t().CanUndo());

    t().Redo();
    t().Redo();
    EXPECT_EQ(dump(), added);
    EXPECT_EQ(current(), "3 3 Nuevo");
    t().Redo();
    EXPECT_EQ(t().RecordCount(), 2);
    EXPECT_FALSE(t().CanRedo());
}

TEST_F(DataSetUndoTest, RefusedAfterAnotherProgramsChangeKeepsEverything)
{
    t().Edit();
    ledger->Table1Concepto.SetAsString("Mío");
    t().Post();
    other->exec("UPDATE vdr SET Haber = 1 WHERE ID = 1");
    const auto theirs = dump();
    EXPECT_EQ(errorOf([&] { t().Undo(); }), "The entry was changed by another program.");
    EXPECT_EQ(dump(), theirs);
    EXPECT_TRUE(t().CanUndo());
    EXPECT_EQ(t().State(), DataSetState::Browse);
}

TEST_F(DataSetUndoTest, OnlyInBrowseState)
{
    t().Edit();
    ledger->Table1Concepto.SetAsString("Mío");
    t().Post();
    t().Edit();
    ledger->Table1Concepto.SetAsString("Pendiente");
    const auto saved = dump();
    EXPECT_EQ(errorOf([&] { t().Undo(); }), "Dataset not in browse mode");
    EXPECT_EQ(dump(), saved);
    EXPECT_EQ(t().State(), DataSetState::Edit);
    EXPECT_TRUE(t().CanUndo());
}

TEST_F(DataSetUndoTest, TheFilterDecidesWhetherTheEntryIsShownAfterwards)
{
    other->exec("UPDATE vdr SET Fecha = '2024-01-10' WHERE ID = 1");
    t().Close();
    t().Open();
    t().SetFilter("([Fecha] >= '01/01/24') AND [Fecha] <= '31/01/24'");
    t().SetFiltered(true);
    ASSERT_EQ(t().RecordCount(), 2);
    // Saved with a February date, the entry leaves the rows shown; taken
    // back, it is shown and current again.
    t().Edit();
    ledger->Table1Fecha.SetText("10/02/24");
    t().Post();
    EXPECT_EQ(t().RecordCount(), 1);
    t().Undo();
    EXPECT_EQ(t().RecordCount(), 2);
    EXPECT_EQ(current(), "1 1 Primero");
    t().Redo();
    EXPECT_EQ(t().RecordCount(), 1);
    EXPECT_EQ(current(), "1 2 Segundo");
}

} // namespace

// What a save and an undo cost, counted on the store's connection: the
// saved row is read once, under the write lock, for the guard and the
// history's "before"; the write hands back the row it left, the history's
// "after". Every statement is prepared by the first save and kept.
TEST_F(UndoTest, ASaveReadsItsRowOnceAndPreparesNothingAfterTheFirst)
{
    history.reset();
    db.reset();
    TableStore store(path, false);
    store.Bind({
        { "ID", FieldKind::AutoInc, 0, true },
        { "Fecha", FieldKind::Date, 0, false },
        { "Concepto", FieldKind::String, 80, false },
        { "Debe", FieldKind::Currency, 0, false },
        { "Haber", FieldKind::Currency, 0, false },
    });
    UndoHistory saved(store.Connection(), store.Path(), store.Table());
    UndoStep step;
    store.OnWrite = [&](std::int64_t rowId, bool written) {
        step.rowId = rowId;
        (written ? step.after : step.before) = saved.ReadRow(rowId);
    };
    auto edit = [&](std::int64_t rowId, const char* concepto) {
        std::vector<FieldValue> values;
        StoredRow asRead;
        ASSERT_TRUE(store.FetchRow(rowId, values, &asRead));
        values[2] = std::string(concepto);
        step = {};
        store.UpdateRow(rowId, asRead, values, { false, false, true, false, false });
        saved.Record(std::move(step));
    };
    auto since = [&](const SqlCounts& before) {
        const SqlCounts now = store.Counts();
        return SqlCounts { now.prepared - before.prepared, now.rowsRead - before.rowsRead };
    };

    edit(1, "Uno");
    SqlCounts before = store.Counts();
    edit(2, "Dos");
    // The row fetched for the edit, the guard's read, the update's own row.
    EXPECT_EQ(since(before), (SqlCounts { 0, 3 }));
    // The history holds the row as it was and became, foreign values and all.
    EXPECT_EQ(dump()[1], "2 2 '2024-01-11' 'Dos' 20 NULL NULL");
    before = store.Counts();
    saved.Undo();
    EXPECT_EQ(since(before), (SqlCounts { 0, 2 }));
    EXPECT_EQ(dump()[1], "2 2 '2024-01-11' 'Segundo' 20 NULL NULL");
    saved.Undo();
    EXPECT_EQ(dump()[0], "1 1 '10.1.2024' 'Primero' 'doce' 50 X'00FF10'");
    before = store.Counts();
    saved.Redo();
    saved.Redo();
    EXPECT_EQ(since(before), (SqlCounts { 0, 4 }));
    EXPECT_EQ(dump()[1], "2 2 '2024-01-11' 'Dos' 20 NULL NULL");
}

// The same through the data set: after the first save, a save prepares no
// statement, whatever the data set reads around it.
TEST_F(DataSetUndoTest, ASavePreparesNothingAfterTheFirst)
{
    t().Edit();
    ledger->Table1Concepto.SetAsString("Uno");
    t().Post();
    t().Next();
    const SqlCounts before = SqlConnection::TotalCounts();
    t().Edit();
    ledger->Table1Concepto.SetAsString("Dos");
    t().Post();
    EXPECT_EQ(SqlConnection::TotalCounts().prepared, before.prepared);
    t().Undo();
    t().Undo();
    EXPECT_EQ(SqlConnection::TotalCounts().prepared, before.prepared);
    EXPECT_EQ(dump()[1], "2 2 '2024-01-11' 'Segundo' 20 NULL NULL");
}

// A trigger of another program's that changes the row after the save: the
// history keeps the row as the trigger left it, so the undo's guard finds
// it so, and the undo writes back what the save and the trigger changed
// (the trigger then runs again, as for any write).
TEST_F(DataSetUndoTest, ARowATriggerChangedAfterTheSaveStillGoesBack)
{
    other->exec("CREATE TRIGGER stamp AFTER UPDATE OF Concepto ON vdr BEGIN "
                "UPDATE vdr SET Nota = 'visto' WHERE rowid = new.rowid; END");
    t().Edit();
    ledger->Table1Concepto.SetAsString("Cambiado");
    t().Post();
    EXPECT_EQ(dump()[0], "1 1 '10.1.2024' 'Cambiado' 'doce' 50 'visto'");
    t().Undo();
    EXPECT_EQ(dump()[0], "1 1 '10.1.2024' 'Primero' 'doce' 50 'visto'");
}
