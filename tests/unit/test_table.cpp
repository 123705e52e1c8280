// The data set's state machine, driven through its operations against
// temporary ledger files.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Each test gets its own folder with a ledger of three entries and a LedgerTable opened on it.
// Tests move, edit and save through t(), then check the result on two levels: the fields for what
// the data set shows, and CountRows, storedRow or a second open() for what reached the file. A
// second open() matters because the fields alone could still be showing values held in memory.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path, kPrimeroSegundoTercero);
        open();
    }

    // Can be called again within a test. The assignment destroys the earlier LedgerTable, with any
    // pending entry, before the new one opens, so what is read afterwards comes from the file.
    // Pointers to fields of the earlier object are stale from then on.
    void open()
    {
        ledger = std::make_unique<LedgerTable>();
        ledger->Table1.TableName = path;
        ledger->Table1.SetFormatSettings(SpanishSettings());
        // A fixed day, so that the date given to new entries can be compared with a constant.
        ledger->Table1.SetClock([] { return EncodeDate(2026, 12, 22); });
        ledger->Table1.Open();
    }

    TTable& t() { return ledger->Table1; }
    std::string concepto() { return ledger->Table1Concepto.AsString(); }

    // Declared before the ledger and so destroyed after it: the table is gone before the folder
    // object is.
    TempDir dir;
    std::string path;
    std::unique_ptr<LedgerTable> ledger;
};

// Passes only on an EDatabaseError whose whole text matches. An exception of another type is not
// caught here and fails the test through the framework.
void expectError(const std::function<void()>& f, const std::string& text)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << text;
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.what(), text);
    }
}

TEST_F(TableTest, OpensOnTheFirstEntryAndMovesInNaturalOrder)
{
    EXPECT_EQ(t().State(), DataSetState::Browse);
    EXPECT_EQ(t().RecordCount(), 3);
    EXPECT_EQ(t().RecNo(), 1);
    EXPECT_TRUE(t().Bof());
    EXPECT_FALSE(t().Eof());
    EXPECT_EQ(concepto(), "Primero");

    t().Next();
    EXPECT_EQ(concepto(), "Segundo");
    EXPECT_FALSE(t().Bof());
    t().Last();
    EXPECT_EQ(concepto(), "Tercero");
    EXPECT_TRUE(t().Eof());
    // Moving on from the last entry is no error: the position stays at 3 and Eof stays set.
    t().Next();
    EXPECT_EQ(t().RecNo(), 3);
    EXPECT_TRUE(t().Eof());
    t().Prior();
    EXPECT_EQ(concepto(), "Segundo");
    // From entry 2 only one step back is possible, so MoveBy(-5) returns the -1 it really moved,
    // and running into the start sets Bof.
    EXPECT_EQ(t().MoveBy(-5), -1);
    EXPECT_TRUE(t().Bof());
    // Two of the ten steps exist from entry 1 to entry 3; the shortfall sets Eof.
    EXPECT_EQ(t().MoveBy(10), 2);
    EXPECT_TRUE(t().Eof());
    t().SetRecNo(2);
    EXPECT_EQ(concepto(), "Segundo");

    // The report's walk: from the first to past the last.
    std::vector<std::string> seen;
    // Arriving at the third entry with Next must leave Eof unset, or the loop would end without
    // "Tercero". Only the further Next that finds no entry sets it, whereas Last sets it at once.
    for (t().First(); !t().Eof(); t().Next()) {
        seen.push_back(concepto());
    }
    EXPECT_EQ(seen, (std::vector<std::string> { "Primero", "Segundo", "Tercero" }));
}

TEST_F(TableTest, NewEntryIsDatedTodayAndCountsAsUnchanged)
{
    // Both ways run on the same table, which works because each pass ends with the new entry
    // dropped and the three saved ones unchanged.
    for (bool append : { false, true }) {
        SCOPED_TRACE(append ? "Append" : "Insert");
        t().SetRecNo(2);
        append ? t().Append() : t().Insert();
        EXPECT_EQ(t().State(), DataSetState::Insert);
        // The date filled in for a new entry must not count as a change, since this flag decides
        // whether moving away saves the entry or drops it.
        EXPECT_FALSE(t().Modified());
        EXPECT_EQ(ledger->Table1Fecha.AsDateTime(), EncodeDate(2026, 12, 22));
        EXPECT_EQ(ledger->Table1Saldo.AsCurrency().value, 0);
        EXPECT_EQ(t().RowCount(), 4);
        // Rows count from 0 and entries from 1. With entry 2 current, Insert takes row 1 and
        // pushes "Segundo" down, while Append takes row 3, behind the three saved entries.
        EXPECT_EQ(t().CurrentRow(), append ? 3 : 1);
        // The pending entry is counted in RowCount but has no record number until it is saved.
        EXPECT_EQ(t().RecNo(), -1);

        // Moving away from an untouched new entry drops it.
        t().First();
        EXPECT_EQ(t().State(), DataSetState::Browse);
        EXPECT_EQ(t().RowCount(), 3);
        EXPECT_EQ(CountRows(path), 3);
    }
}

TEST_F(TableTest, MovingSavesAChangedEntryAndCancelsAnUnchangedOne)
{
    t().Insert();
    ledger->Table1Concepto.SetText("Nuevo");
    EXPECT_TRUE(t().Modified());
    // Any move away from a changed entry saves it first, so no Post is needed here and the file
    // has four rows afterwards.
    t().MoveToRow(2);
    EXPECT_EQ(t().State(), DataSetState::Browse);
    EXPECT_EQ(CountRows(path), 4);
    // Saved entries take their place in natural order, after the others.
    t().Last();
    EXPECT_EQ(concepto(), "Nuevo");
    EXPECT_EQ(ledger->Table1ID.AsInteger(), 4);
    // Only Concepto was typed, yet the date is in the saved entry: the values a new entry starts
    // with are written along with the typed ones.
    EXPECT_EQ(ledger->Table1Fecha.AsDateTime(), EncodeDate(2026, 12, 22));

    t().First();
    t().Edit();
    EXPECT_EQ(t().State(), DataSetState::Edit);
    EXPECT_FALSE(t().Modified());
    // The edit had no change, so the move simply ends it and returns to Browse.
    t().Next();
    EXPECT_EQ(t().State(), DataSetState::Browse);

    t().First();
    t().Edit();
    ledger->Table1Debe.SetText("7,25");
    t().Next();
    // Opened again to read the file, landing on the first entry. Its balance is Haber less Debe:
    // 50,00 - 7,25 = 42,75.
    open();
    EXPECT_DOUBLE_EQ(ledger->Table1Debe.AsFloat(), 7.25);
    EXPECT_EQ(ledger->Table1Saldo.DisplayText(), "42,75 €");
}

TEST_F(TableTest, PostWritesAnyPendingEntryAndFailsInBrowse)
{
    expectError([&] { t().Post(); }, "Dataset not in edit or insert mode");
    // Setting a field does not start an edit by itself; without Edit, Insert or Append before it,
    // it fails like Post.
    expectError([&] { ledger->Table1Concepto.SetText("x"); }, "Dataset not in edit or insert mode");

    t().Append();
    t().Post(); // unchanged, written all the same
    EXPECT_EQ(CountRows(path), 4);
    EXPECT_EQ(t().State(), DataSetState::Browse);
    EXPECT_EQ(t().RecNo(), 4);

    t().Edit();
    t().Post();
    // Posting an edit without changes must not add a row: the count is still the 4 left by the
    // Append.
    EXPECT_EQ(CountRows(path), 4);
}

TEST_F(TableTest, CancelDropsChangesAndNewEntries)
{
    t().SetRecNo(2);
    t().Edit();
    ledger->Table1Concepto.SetText("Cambiado");
    t().Cancel();
    EXPECT_EQ(concepto(), "Segundo");
    EXPECT_EQ(t().State(), DataSetState::Browse);

    t().Insert();
    ledger->Table1Concepto.SetText("Nuevo");
    t().Cancel();
    EXPECT_EQ(t().RowCount(), 3);
    // Cancelling a new entry goes back to the entry that was current before Insert, here the
    // second, and not to the first.
    EXPECT_EQ(t().RecNo(), 2);
    EXPECT_EQ(concepto(), "Segundo");
}

TEST_F(TableTest, DeleteRemovesTheCurrentEntryOrDropsANewOne)
{
    t().SetRecNo(2);
    t().Delete();
    EXPECT_EQ(CountRows(path), 2);
    // The entry after the deleted one becomes current. When the last one is deleted, as in the
    // next step, the one before it does.
    EXPECT_EQ(concepto(), "Tercero");
    t().Delete();
    EXPECT_EQ(concepto(), "Primero");

    t().Insert();
    ledger->Table1Concepto.SetText("Nuevo");
    // On a pending new entry Delete only discards it: the file keeps its one row, and no saved
    // entry is removed in its place.
    t().Delete();
    EXPECT_EQ(CountRows(path), 1);
    EXPECT_EQ(t().State(), DataSetState::Browse);

    t().Delete();
    EXPECT_TRUE(t().IsEmpty());
    EXPECT_TRUE(t().Bof() && t().Eof());
    // With no entry left, Delete is an error and not a silent no-op.
    expectError([&] { t().Delete(); }, "Cannot perform this operation on an empty dataset");

    // Editing an empty table starts a new entry instead.
    t().Edit();
    EXPECT_EQ(t().State(), DataSetState::Insert);
    EXPECT_EQ(t().CurrentRow(), 0);
}

TEST_F(TableTest, InvalidTypedTextKeepsTheEntryPending)
{
    t().Edit();
    ledger->Table1Concepto.SetText("Cambiado");
    // A refused text leaves its field as it was and the edit open, so the three failures below can
    // follow each other in one edit. The checks at the end find Debe still null, Haber still 50
    // and the date still 10 January 2024, while the valid Concepto typed first is kept.
    expectError([&] { ledger->Table1Debe.SetText("1,2,3"); },
        "'1,2,3' is not a valid floating point value for field 'Debe'");
    expectError([&] { ledger->Table1Fecha.SetText("31/2/99"); }, "'31/2/99' is not a valid date");
    expectError(
        [&] { ledger->Table1Haber.SetText("1e15"); }, "'1e15' is out of range for field 'Haber'");
    EXPECT_EQ(t().State(), DataSetState::Edit);
    EXPECT_TRUE(t().Modified());
    EXPECT_TRUE(ledger->Table1Debe.IsNull());
    EXPECT_DOUBLE_EQ(ledger->Table1Haber.AsFloat(), 50.0);
    EXPECT_EQ(ledger->Table1Fecha.AsDateTime(), EncodeDate(2024, 1, 10));
    EXPECT_EQ(concepto(), "Cambiado");
}

TEST_F(TableTest, ControlsApplyTypedTextBeforeEverySave)
{
    struct Editor : DataSetObserver {
        LedgerTable* ledger = nullptr;
        std::string pending;
        std::vector<DataEvent> events;
        void DataSetEvent(DataEvent e, const TField*) override
        {
            events.push_back(e);
            // UpdateRecord is the data set's request to hand over text still in a control, sent
            // before it decides whether the entry has changed.
            if (e == DataEvent::UpdateRecord && !pending.empty()) {
                // The exchange empties pending before SetText runs, so the text is applied once
                // even if SetText or a later save raises more events.
                ledger->Table1Concepto.SetText(std::exchange(pending, {}));
            }
        }
    } editor;
    editor.ledger = ledger.get();
    // The data set is given the address of a local object that the fixture's ledger outlives, so
    // the observer has to be removed before the test ends.
    t().AddObserver(&editor);

    t().Edit();
    editor.pending = "Tecleado";
    EXPECT_TRUE(std::find(editor.events.begin(), editor.events.end(), DataEvent::StateChanged)
        != editor.events.end());
    t().Next(); // unchanged until the editor applied its text: saved
    t().Prior();
    EXPECT_EQ(concepto(), "Tecleado");
    t().RemoveObserver(&editor);
}

TEST_F(TableTest, ReadRowShowsEveryRowWithItsOwnBalance)
{
    t().SetRecNo(2);
    t().Insert();
    ledger->Table1Debe.SetText("5");
    std::vector<std::string> saldos;
    for (int row = 0; row < t().RowCount(); ++row) {
        // ReadRow points the fields at the given row only while the callback runs, so the text has
        // to be collected inside it.
        t().ReadRow(row, [&] { saldos.push_back(ledger->Table1Saldo.DisplayText()); });
    }
    // The new entry stands at row 1, before "Segundo", and shows its typed but unsaved Debe: 0 - 5
    // = -5,00. Each balance belongs to its own row and is not a running total.
    EXPECT_EQ(saldos, (std::vector<std::string> { "50,00 €", "-5,00 €", "-20,00 €", "7,50 €" }));
    // Reading rows leaves the fields on the pending entry.
    EXPECT_DOUBLE_EQ(ledger->Table1Debe.AsFloat(), 5.0);
}

TEST_F(TableTest, ReadOnlyTableRefusesChanges)
{
    ledger = std::make_unique<LedgerTable>();
    ledger->Table1.TableName = path;
    // Set before Open, and on a new object in place of the one the fixture opened for writing.
    ledger->Table1.ReadOnly = true;
    ledger->Table1.Open();
    EXPECT_FALSE(t().CanModify());
    const std::string refused = "Cannot modify a read-only dataset";
    expectError([&] { t().Edit(); }, refused);
    expectError([&] { t().Insert(); }, refused);
    expectError([&] { t().Append(); }, refused);
    expectError([&] { t().Delete(); }, refused);
    EXPECT_EQ(t().State(), DataSetState::Browse);
    EXPECT_EQ(CountRows(path), 3);
}

// Permissions do not bind root, so the check runs as an ordinary user.
template <class F> void asUnprivileged(F check)
{
    // An ordinary user can run the check directly. For root it runs in a child process, because an
    // identity given up with setuid could not be taken back for the tests that follow.
    if (::geteuid() != 0) {
        check();
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. Exit
        // code 2 tells this failure apart from a failed check, which gives 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        // Failures recorded in the child are lost to the parent's test result, so the check must
        // also return its verdict, which travels as the exit code. _exit skips destructors and
        // exit handlers, so the child does not tear down the fixture it shares with the parent.
        const bool ok = check();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // False when a signal ended the child, in which case there is no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TableTest, FileOrFolderThatRefusesWritingOpensReadOnly)
{
    // The fixture's own connection must be gone first, as SQLite cannot change to or from a
    // write-ahead log while another connection has the file open.
    ledger.reset();
    // A ledger kept with a write-ahead log needs an index file beside it to
    // be read, which a folder that refuses writing cannot take.
    for (bool wal : { false, true }) {
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(path.c_str(), 0666);
        // The write-ahead mode is stored in the file itself, so it has to be set while file and
        // folder still accept writing; the pass before left them locked.
        ExecSql(path, wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
        for (bool lockFolder : { false, true }) {
            SCOPED_TRACE(std::string(lockFolder ? "folder" : "file") + (wal ? ", WAL" : ""));
            // What a reader of the log left beside the file would let the
            // next one in.
            ::chmod(dir.path().c_str(), 0755);
            std::filesystem::remove(path + "-wal");
            std::filesystem::remove(path + "-shm");
            ::chmod(path.c_str(), lockFolder ? 0666 : 0444);
            ::chmod(dir.path().c_str(), lockFolder ? 0555 : 0777);
            // Runs with either the file at 0444 in an open folder, or a writable file in a folder
            // at 0555. The bits are the same for every user, so they bind the child as well, which
            // does not own the files.
            asUnprivileged([&] {
                LedgerTable l;
                l.Table1.TableName = path;
                try {
                    l.Table1.Open();
                } catch (const EDatabaseError& e) {
                    ADD_FAILURE() << e.what();
                    return false;
                }
                const bool readOnly = !l.Table1.CanModify();
                bool refused = false;
                try {
                    l.Table1.Append();
                } catch (const EDatabaseError&) {
                    refused = true;
                }
                if (::geteuid() != 0) {
                    EXPECT_TRUE(readOnly);
                    EXPECT_TRUE(refused);
                }
                // Sorted by a connection of the sort's own, which reads the
                // file as the data set does.
                std::string concepts;
                // A failed sort is recorded but does not return early: the concepts then come out
                // incomplete and make the result below false.
                try {
                    // Descending by date, which for these entries is the reverse of their natural
                    // order.
                    l.Table1.SetSort(&l.Table1Fecha, true);
                    for (int r = 0; r < l.Table1.RowCount(); ++r) {
                        l.Table1.ReadRow(r, [&] { concepts += l.Table1Concepto.AsString(); });
                    }
                } catch (const EDatabaseError& e) {
                    ADD_FAILURE() << e.what();
                }
                EXPECT_EQ(concepts, "TerceroSegundoPrimero");
                // Repeats the expectations above as one value, since this is all that a parent
                // process learns from the child.
                return readOnly && refused && l.Table1.RecordCount() == 3
                    && concepts == "TerceroSegundoPrimero";
            });
        }
    }
    ::chmod(dir.path().c_str(), 0755);
}

TEST_F(TableTest, LockHeldByAnotherProgramLeavesTheEntryPending)
{
    t().Edit();
    ledger->Table1Concepto.SetText("Bloqueado");
    {
        SQLite::Database other(path, SQLite::OPEN_READWRITE);
        // Keeps every other connection from writing until the ROLLBACK, so the Post below meets
        // the lock.
        other.exec("BEGIN EXCLUSIVE");
        try {
            t().Post();
            ADD_FAILURE() << "saved under another program's lock";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
        }
        EXPECT_EQ(t().State(), DataSetState::Edit);
        EXPECT_TRUE(t().Modified());
        EXPECT_EQ(concepto(), "Bloqueado");
        other.exec("ROLLBACK");
    }
    // The same pending entry is saved on the second try without typing anything again; open() then
    // confirms it from the file.
    t().Post();
    open();
    EXPECT_EQ(concepto(), "Bloqueado");
}

// The stored form of every column of one row, as SQLite quotes it.
std::vector<std::string> storedRow(const std::string& path, std::int64_t id)
{
    // A connection of its own, so the result is what is committed in the file and not what the
    // data set holds.
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // quote() keeps the storage type visible: text comes in quotes, numbers bare, blobs as X'...'
    // and null as NULL. A value rewritten as another type would therefore show up as a difference.
    SQLite::Statement st(db,
        "SELECT quote(ID), quote(Fecha), quote(Concepto), quote(Debe), quote(Haber) FROM vdr "
        "WHERE ID = ?");
    st.bind(1, static_cast<int64_t>(id));
    std::vector<std::string> row;
    // An ID that is not in the table gives an empty list; the callers index into the result, so
    // they must ask for a row that exists.
    if (st.executeStep()) {
        for (int i = 0; i < 5; ++i) {
            row.push_back(st.getColumn(i).getString());
        }
    }
    return row;
}

TEST_F(TableTest, SavingWritesOnlyTheFieldsTheUserChanged)
{
    // Values another program stored that the fields cannot show.
    const std::string longText(10000, 'x');
    ExecSql(path,
        "UPDATE vdr SET Fecha = '31/02/2026', Concepto = '" + longText
            + "', Debe = 'doce', Haber = x'00ff' WHERE ID = 2");
    struct Case {
        const char* field;
        const char* typed;
        int column; ///< in storedRow
        const char* stored;
    };
    // The typed text is in the Spanish form and the stored one in SQLite's: "7,5" becomes the
    // number 7.5, "1/3/2025" is read day first as 2025-03-01, and an emptied amount becomes NULL,
    // not 0.
    const Case cases[] = {
        { "Concepto", "Otro", 2, "'Otro'" },
        { "Debe", "7,5", 3, "7.5" },
        { "Haber", "", 4, "NULL" },
        { "Fecha", "1/3/2025", 1, "'2025-03-01'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        open();
        t().SetRecNo(2);
        EXPECT_EQ(Utf8Length(concepto()), 80u); // shown cut, kept whole
        // Taken before the edit, so that the three columns not typed in can be compared exactly,
        // unreadable values included.
        const auto before = storedRow(path, 2);
        t().Edit();
        t().FieldByName(c.field)->SetText(c.typed);
        t().Post();
        auto expected = before;
        expected[static_cast<std::size_t>(c.column)] = c.stored;
        EXPECT_EQ(storedRow(path, 2), expected);
        // Puts the unreadable values back, so each case starts from the same row and the order of
        // the cases does not matter.
        ExecSql(path,
            "UPDATE vdr SET Fecha = '31/02/2026', Concepto = '" + longText
                + "', Debe = 'doce', Haber = x'00ff' WHERE ID = 2");
    }

    // Typed text is what the cut applies to.
    open();
    t().SetRecNo(2);
    t().Edit();
    ledger->Table1Concepto.SetText(std::string(90, 'y'));
    t().Post();
    EXPECT_EQ(storedRow(path, 2)[2], "'" + std::string(80, 'y') + "'");
}

TEST_F(TableTest, SavingAnEntryAnotherProgramChangedFailsAndEscapeShowsItsChange)
{
    t().SetRecNo(2);
    // Written after the data set has read the entry, so what it holds for entry 2 is now out of
    // date.
    ExecSql(path, "UPDATE vdr SET Concepto = 'De otro' WHERE ID = 2");
    const auto theirs = storedRow(path, 2);
    t().Edit();
    ledger->Table1Debe.SetText("99");
    // The conflict is found on saving, not on Edit, and applies even though the other program
    // changed Concepto and the user only Debe: the two changes are not merged.
    expectError([&] { t().Post(); }, "The entry was changed by another program.\nFile: " + path);
    EXPECT_EQ(t().State(), DataSetState::Edit);
    EXPECT_TRUE(t().Modified());
    EXPECT_DOUBLE_EQ(ledger->Table1Debe.AsFloat(), 99.0);
    EXPECT_EQ(storedRow(path, 2), theirs);

    // Moving away tries the save again, and refuses again.
    EXPECT_THROW(t().Next(), EDatabaseError);
    EXPECT_EQ(t().RecNo(), 2);

    // Cancel reads the entry from the file again, so it brings in the other program's Concepto
    // besides undoing the typed 99.
    t().Cancel();
    EXPECT_EQ(concepto(), "De otro");
    EXPECT_DOUBLE_EQ(ledger->Table1Debe.AsFloat(), 20.0);
    // What is shown now is what the next save is checked against.
    t().Edit();
    ledger->Table1Debe.SetText("99");
    t().Post();
    auto expected = theirs;
    expected[3] = "99";
    EXPECT_EQ(storedRow(path, 2), expected);
}

TEST(TableInsert, NoEntryNumberLeftIsSaidAsSuchAndKeepsTheEntry)
{
    struct Case {
        const char* name;
        const char* schema; ///< empty: the program's own ledger
        const char* rows;
    };
    // The ID used is the largest a signed 64-bit integer can hold, so there is no next one,
    // whether SQLite hands out the number or, for the plain column, it is taken from the rows.
    const Case cases[] = {
        { "largest number in use", "",
            "INSERT INTO vdr (ID, Concepto) VALUES (9223372036854775807, 'Tope')" },
        // AUTOINCREMENT never gives a number twice, even once its row is gone.
        { "largest number used before", "",
            "INSERT INTO vdr (ID, Concepto) VALUES (9223372036854775807, 'Tope');"
            "DELETE FROM vdr" },
        { "plain key column",
            "CREATE TABLE vdr (ID INTEGER, Fecha DATE, Concepto VARCHAR(80), Debe MONEY, "
            "Haber MONEY)",
            "INSERT INTO vdr (ID, Concepto) VALUES (9223372036854775807, 'Tope')" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("vdr.db");
        if (*c.schema) {
            ExecSql(path, c.schema);
        } else {
            CreateLedgerFile(path);
        }
        ExecSql(path, c.rows);
        // One row in the first and third cases, none in the second, where the row was deleted but
        // its number remains used up.
        const std::int64_t before = CountRows(path);
        LedgerTable ledger;
        ledger.Table1.TableName = path;
        ledger.Table1.Open();
        ledger.Table1.Append();
        ledger.Table1Concepto.SetText("Nueva");
        expectError(
            [&] { ledger.Table1.Post(); }, "The ledger has no entry number left.\nFile: " + path);
        // The failed save leaves the new entry pending with its text, so nothing typed is lost.
        EXPECT_EQ(ledger.Table1.State(), DataSetState::Insert);
        EXPECT_EQ(ledger.Table1Concepto.AsString(), "Nueva");
        EXPECT_EQ(CountRows(path), before);
    }
}

// A file the program may meet in place of a ledger.
struct HostileFile {
    const char* name;
    // Creates the file at the path it is given. Doing nothing is valid too and stands for a
    // missing file.
    std::function<void(const std::string&)> make;
    std::string message; ///< the text, or its beginning when it ends in "..."
    bool unprivileged = false; ///< checked as an ordinary user
};

// A file that cannot be opened gives an empty string, just as an empty one does.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// A ledger of a few pages, cut to the size `cut` gives for its own.
void truncatedLedger(
    const std::string& path, const std::function<std::uintmax_t(std::uintmax_t)>& cut)
{
    std::vector<LedgerEntry> entries;
    entries.reserve(300);
    // Enough rows to fill more than the sizes the cases cut to. With a shorter file, resize_file
    // would extend it with zeros instead of cutting it.
    for (int i = 0; i < 300; ++i) {
        entries.push_back(Entry("2024-01-10", "Una entrada de varias palabras", i, 2.0 * i));
    }
    CreateLedgerFile(path, entries);
    std::filesystem::resize_file(path, cut(std::filesystem::file_size(path)));
}

void ledgerSchema(const std::string& path, const std::string& columns)
{
    ExecSql(path, "CREATE TABLE vdr (" + columns + ")");
}

// What an open of the file left: "" when it failed with the expected text,
// closed the data set and left the file and its folder exactly as they were.
std::string checkOpenFails(const HostileFile& c, const std::string& dir, const std::string& path)
{
    struct stat before { };
    // lstat looks at a symbolic link itself, so a dangling link counts as existing and its own
    // state is compared.
    const bool existed = ::lstat(path.c_str(), &before) == 0;
    // Only a regular file its owner may read is read here: opening a FIFO would block until a
    // writer came, and a directory has no bytes to compare.
    const std::string bytes = existed && S_ISREG(before.st_mode) && (before.st_mode & S_IRUSR)
        ? fileBytes(path)
        : std::string();
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            names.push_back(e.path().filename().string());
        }
        // The iterator gives names in no fixed order, so they are sorted to make the two lists
        // comparable. They reveal a journal or log file left behind by the failed open.
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto namesBefore = entries();

    std::string problems;
    LedgerTable ledger;
    ledger.Table1.TableName = path;
    try {
        ledger.Table1.Open();
        problems += "opened; ";
    } catch (const EDatabaseError& e) {
        const std::string text = e.what();
        // Four dots are the sentence's own full stop and the three that mark a beginning. "The
        // table file is damaged...." is checked as "The table file is damaged.", and the text must
        // also name the file. Any other message has to match whole.
        if (c.message.ends_with("....")) {
            const std::string head = c.message.substr(0, c.message.size() - 3);
            if (text.substr(0, head.size()) != head
                || text.find("File: " + path) == std::string::npos) {
                problems += "text: " + text + "; ";
            }
        } else if (text != c.message) {
            problems += "text: " + text + "; ";
        }
    } catch (const std::exception& e) {
        // Counted as a problem instead of escaping, since callers are meant to handle
        // EDatabaseError alone and the checks below should still run.
        problems += std::string("not an engine error: ") + e.what() + "; ";
    }
    if (ledger.Table1.Active()) {
        problems += "left open; ";
    }
    struct stat after { };
    const bool exists = ::lstat(path.c_str(), &after) == 0;
    if (exists != existed) {
        problems += "file made or removed; ";
    } else if (existed) {
        // The time is compared down to the nanosecond, so even a rewrite with identical bytes
        // within the same second is noticed.
        if (after.st_mtim.tv_sec != before.st_mtim.tv_sec
            || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_size != before.st_size
            || after.st_mode != before.st_mode) {
            problems += "file touched; ";
        }
        if (!bytes.empty() && fileBytes(path) != bytes) {
            problems += "bytes changed; ";
        }
    }
    if (entries() != namesBefore) {
        problems += "a file was left beside it; ";
    }
    return problems;
}

TEST(TableOpen, HostileFilesFailWithTheirTextAndStayUntouched)
{
    const std::vector<HostileFile> cases = {
        { "missing file", [](const std::string&) {}, "The table file does not exist...." },
        { "zero-length file", [](const std::string& p) { std::ofstream out(p); },
            "The table does not exist...." },
        { "cut inside the header",
            [](const std::string& p) { truncatedLedger(p, [](auto) { return 60; }); },
            "The table file is damaged...." },
        { "cut after the first page",
            [](const std::string& p) { truncatedLedger(p, [](auto) { return 4096; }); },
            "The table file is damaged...." },
        { "cut inside a page",
            [](const std::string& p) { truncatedLedger(p, [](auto) { return 2 * 4096 + 100; }); },
            "The table file is damaged...." },
        { "cut before its last page",
            [](const std::string& p) { truncatedLedger(p, [](auto n) { return n - 4096; }); },
            "The table file is damaged...." },
        { "random bytes",
            [](const std::string& p) {
                std::string bytes(8192, '\0');
                // A generator with a fixed start gives the same bytes on every run, so a failure
                // can be repeated. The start must not be 0, from which these shifts and XORs would
                // produce only zeros.
                std::uint32_t x = 2463534242u;
                for (char& b : bytes) {
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    b = static_cast<char>(x);
                }
                std::ofstream(p, std::ios::binary) << bytes;
            },
            "The file is not a table file...." },
        { "text file", [](const std::string& p) { std::ofstream(p) << "Fecha;Concepto\n1;2\n"; },
            "The file is not a table file...." },
        { "no ledger table", [](const std::string& p) { ExecSql(p, "CREATE TABLE other (x)"); },
            "The table does not exist...." },
        { "column missing",
            [](const std::string& p) {
                ledgerSchema(
                    p, "ID INTEGER PRIMARY KEY, Fecha DATE, Concepto VARCHAR(80), Haber MONEY");
            },
            "Table1: Field 'Debe' not found" },
        { "concepto of another length",
            [](const std::string& p) {
                ledgerSchema(p,
                    "ID INTEGER PRIMARY KEY, Fecha DATE, Concepto VARCHAR(40), Debe MONEY, Haber "
                    "MONEY");
            },
            "Field 'Concepto' is not of the expected type" },
        { "fecha as text",
            [](const std::string& p) {
                ledgerSchema(p,
                    "ID INTEGER PRIMARY KEY, Fecha TEXT, Concepto VARCHAR(80), Debe MONEY, Haber "
                    "MONEY");
            },
            "Field 'Fecha' is not of the expected type" },
        { "amount as a blob",
            [](const std::string& p) {
                ledgerSchema(p,
                    "ID INTEGER PRIMARY KEY, Fecha DATE, Concepto VARCHAR(80), Debe BLOB, Haber "
                    "MONEY");
            },
            "Field 'Debe' is not of the expected type" },
        { "vdr as a view",
            [](const std::string& p) {
                // The view has all the expected columns and could be read, but a ledger must be a
                // real table, so it is refused as if nothing were there.
                ExecSql(p,
                    "CREATE TABLE base (ID INTEGER PRIMARY KEY, Fecha DATE, Concepto VARCHAR(80), "
                    "Debe MONEY, Haber MONEY);"
                    "CREATE VIEW vdr AS SELECT * FROM base;");
            },
            "The table does not exist...." },
        { "a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
            "The table file cannot be opened...." },
        { "dangling symbolic link",
            [](const std::string& p) { std::filesystem::create_symlink(p + ".gone", p); },
            "The table file does not exist...." },
        { "FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); },
            "The table file cannot be opened...." },
        { "no read permission",
            [](const std::string& p) {
                CreateLedgerFile(p, { Entry("2024-01-10", "Uno", 1.0, 2.0) });
                ::chmod(p.c_str(), 0200);
            },
            "Access to the table file is denied....", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const std::string path = dir.file("vdr.db");
        // The file is made before any change of user, so it belongs to whoever runs the tests,
        // even when the open is then tried by the child.
        c.make(path);
        if (!c.unprivileged) {
            const std::string problems = checkOpenFails(c, dir.path().string(), path);
            EXPECT_EQ(problems, "");
            continue;
        }
        asUnprivileged([&] {
            const std::string problems = checkOpenFails(c, dir.path().string(), path);
            EXPECT_EQ(problems, "");
            return problems.empty();
        });
    }
}

TEST(TableOpen, ColumnsBindByNameInAnyOrderWithOthersIgnored)
{
    TempDir dir;
    const std::string path = dir.file("vdr.db");
    // The columns stand in another order with an extra one among them, and REAL and CHAR(80) are
    // accepted where the ledger's own types are MONEY and VARCHAR(80).
    ExecSql(path,
        "CREATE TABLE vdr (Extra TEXT, Haber REAL, Debe MONEY, Concepto CHAR(80), "
        "Fecha DATE, ID INTEGER);"
        "INSERT INTO vdr VALUES ('x', 3, 1, 'Uno', '2020-02-29', 7);");
    LedgerTable ledger;
    ledger.Table1.TableName = path;
    ledger.Table1.Open();
    EXPECT_EQ(ledger.Table1ID.AsInteger(), 7);
    EXPECT_EQ(ledger.Table1Concepto.AsString(), "Uno");
    EXPECT_EQ(ledger.Table1Fecha.AsDateTime(), EncodeDate(2020, 2, 29));
    // Haber 3 less Debe 1 is 2.00, held as 20000: the currency value counts ten-thousandths.
    EXPECT_EQ(ledger.Table1Saldo.AsCurrency().value, 20000);

    // A plain integer key gets the next number from the table.
    ledger.Table1.Append();
    ledger.Table1.Post();
    EXPECT_EQ(ledger.Table1ID.AsInteger(), 8);
}

} // namespace
