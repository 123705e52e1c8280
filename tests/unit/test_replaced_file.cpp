// A ledger replaced by rename, as sync tools and editors save: the data set
// follows the new file when nothing is pending, and never saves into the
// file that was replaced.

#include <filesystem>

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

class ReplacedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path,
            {
                Entry("2024-01-10", "Uno", 1.0, std::nullopt),
                Entry("2024-01-11", "Dos", 2.0, std::nullopt),
                Entry("2024-01-12", "Tres", 3.0, std::nullopt),
            });
        ledger.Table1.TableName = path;
        ledger.Table1.SetFormatSettings(SpanishSettings());
        ledger.Table1.Open();
    }

    // Another program writes a new file and renames it over the ledger.
    void replace()
    {
        const std::string fresh = dir.file("nuevo.db");
        CreateLedgerFile(fresh,
            {
                Entry("2024-01-10", "Uno", 1.0, std::nullopt),
                Entry("2024-01-11", "Dos nuevo", 2.0, std::nullopt),
            });
        ExecSql(fresh, "INSERT INTO vdr (ID, Fecha, Concepto) VALUES (7, '2024-02-01', 'Siete')");
        std::filesystem::rename(fresh, path);
    }

    std::string concepto() { return ledger.Table1Concepto.AsString(); }

    TempDir dir;
    std::string path;
    LedgerTable ledger;
};

TEST_F(ReplacedFile, WithNothingPendingTheNewFileIsShownTheEntryKeptByItsId)
{
    EXPECT_FALSE(ledger.Table1.FollowReplacedFile());
    ledger.Table1.MoveToRow(1);
    replace();
    ASSERT_TRUE(ledger.Table1.FollowReplacedFile());
    EXPECT_EQ(ledger.Table1.RowCount(), 3);
    EXPECT_EQ(ledger.Table1ID.AsInteger(), 2);
    EXPECT_EQ(concepto(), "Dos nuevo");
    EXPECT_FALSE(ledger.Table1.FollowReplacedFile());
    // Saves go to the new file.
    ledger.Table1.Edit();
    ledger.Table1Concepto.SetText("Dos otra vez");
    ledger.Table1.Post();
    EXPECT_EQ(CountRows(path), 3);
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT Concepto FROM vdr WHERE ID = 2").getString(), "Dos otra vez");
}

TEST_F(ReplacedFile, APendingEntryIsNeverSavedIntoTheReplacedFile)
{
    ledger.Table1.MoveToRow(1);
    ledger.Table1.Edit();
    ledger.Table1Concepto.SetText("Cambiado");
    replace();
    EXPECT_FALSE(ledger.Table1.FollowReplacedFile());
    try {
        ledger.Table1.Post();
        FAIL() << "saved into the replaced file";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "The entry was changed by another program.");
    }
    EXPECT_EQ(ledger.Table1.State(), DataSetState::Edit);
    EXPECT_EQ(concepto(), "Cambiado");
    // Dropped, the entry shows as the new file has it.
    ledger.Table1.Cancel();
    ASSERT_TRUE(ledger.Table1.FollowReplacedFile());
    EXPECT_EQ(concepto(), "Dos nuevo");
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM vdr WHERE Concepto = 'Cambiado'").getInt(), 0);
}

TEST_F(ReplacedFile, ADeletionIsRefusedUntilTheNewFileIsShown)
{
    replace();
    EXPECT_THROW(ledger.Table1.Delete(), EDatabaseError);
    EXPECT_EQ(CountRows(path), 3);
}

} // namespace
