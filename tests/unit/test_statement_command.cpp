// import-statement on real ledger files: the entries it adds, the movements
// it skips as present (as multisets), and refusals that leave the ledger's
// bytes as they were.

#include <sstream>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "LedgerImport.h"
#include "LedgerTestFiles.h"
#include "StatementCommand.h"
#include "StatementFixtures.h"
#include "platform/db/TableStore.h"
#include "platform/shell/TerminalText.h"
#include "platform/statement/StatementFormat.h"
#include "platform/statement/StatementInput.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Runs ImportStatement in process on a ledger made anew for each test and checks its exit code,
// its two output streams and what the ledger holds afterwards. SetUp leaves one entry in the
// ledger, statement() writes an input beside it, run() makes the call, and rows() reads the result
// back over a connection of its own. Expected row counts build on that first entry, so a statement
// of two new movements gives three rows. Tests of a refusal also take the ledger's bytes or count
// before the call and compare them after it. Two plain tests cover the cutting of long texts and
// the rereading of a pipe.
class ImportStatementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ledger = dir.file("vdr.db");
        // The entry has a Debe of 700 and no Haber, so rows() shows it as
        // 2024-02-28|Alquiler|700|. No statement written here has a movement with its text, so it
        // is never the one found as already present. Changing it shifts the counts 1 and 3 that
        // the tests expect.
        CreateLedgerFile(ledger, { Entry("2024-02-28", "Alquiler", 700, std::nullopt) });
    }

    ToolRun run(std::vector<std::string> statements, ImportStatementOptions o = {})
    {
        // statements and ledger are overwritten here, so a test sets only the other options. The
        // options come in by value, which lets a test use one set for several runs.
        o.statements = std::move(statements);
        o.ledger = ledger;
        std::ostringstream out;
        std::ostringstream err;
        const int code = ImportStatement(o, out, err);
        return { code, out.str(), err.str() };
    }

    // The path returned is the one the tool quotes in its messages, so a test builds its expected
    // text from it.
    std::string statement(const std::string& name, const std::string& bytes)
    {
        std::string path = dir.file(name);
        WriteBytes(path, bytes);
        return path;
    }

    /// Fecha|Concepto|Debe|Haber of every row, in order.
    std::vector<std::string> rows()
    {
        SQLite::Database db(ledger, SQLite::OPEN_READONLY);
        // In SQLite a NULL joined with || makes the whole text NULL, so each column that may be
        // empty goes through ifnull. Amounts appear as SQLite turns them into text, 25.5 and not
        // 25.50. The order by rowid puts the newest entry last, which a test reading rows().back()
        // relies on.
        SQLite::Statement q(db,
            "SELECT Fecha || '|' || ifnull(Concepto, '') || '|' || ifnull(Debe, '') || '|' || "
            "ifnull(Haber, '') FROM vdr ORDER BY rowid");
        std::vector<std::string> all;
        while (q.executeStep()) {
            all.push_back(q.getColumn(0).getString());
        }
        return all;
    }

    TempDir dir;
    std::string ledger;
};

TEST_F(ImportStatementTest, AddsEachMovementOnceHoweverOftenItIsImported)
{
    const std::string s = statement("marzo.n43", soundStatement());
    const ToolRun first = run({ s });
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out,
        s
            + ": Norma 43, account ES91 2100 0418 4502 0005 1332 (EUR), 2024-03-01 to "
              "2024-03-31; 2 movements read, 2 added, 0 already present.\n"
              "Added to "
            + ledger + ": 2 entries; Debe total 25.50, Haber total 100.00.\n");
    // The ledger's 25.5 and 100 are the amounts that the summary above writes as 25.50 and 100.00.
    // The third row's text does not come from a 23 record: that movement has none and takes the
    // name of its common concept.
    const std::vector<std::string> expected = {
        "2024-02-28|Alquiler|700|",
        "2024-03-05|RECIBO LUZ MARZO|25.5|",
        "2024-03-06|NÓMINAS - SEGUROS SOCIALES||100",
    };
    EXPECT_EQ(rows(), expected);

    // Again, and beside itself in one command: nothing more.
    const ToolRun again = run({ s, s });
    ASSERT_EQ(again.code, 0) << again.err;
    // The command offered each movement twice while the ledger holds it once, and still nothing is
    // added. Equal movements are counted up within one statement, but the same movement in two
    // statements of one command is not taken as two.
    EXPECT_EQ(rows(), expected);
    EXPECT_NE(again.out.find("2 movements read, 0 added, 2 already present."), std::string::npos);
    EXPECT_NE(again.out.find(": 0 entries; Debe total 0.00, Haber total 0.00."), std::string::npos);
}

TEST_F(ImportStatementTest, EqualMovementsCountAsMultisets)
{
    // Two equal charges in the statement, one of them in the ledger already.
    ExecSql(ledger, "INSERT INTO vdr (Fecha, Concepto, Debe) VALUES ('2024-03-05', 'CAFE', 1.5)");
    // The blanks around the second CAFE do not count, so both charges are equal to the ledger's
    // entry. That entry accounts for one of them and the other is added: Alquiler, the inserted
    // CAFE and the new one make 3. The totals hold, 1000.00 - 3.00 = 997.00, and six records stand
    // before the 88 record.
    const std::string s = statement("dos.n43",
        lines({ header11(), movement22("240305", '1', "00000000000150"), concept23("CAFE"),
            movement22("240305", '1', "00000000000150"), concept23("  CAFE "),
            footer33("00002", "00000000000300", "00000", "00000000000000",
                "2"
                "00000000099700"),
            end88("000006") }));
    ImportStatementOptions verbose;
    verbose.verbose = true;
    const ToolRun r = run({ s }, verbose);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("  already present: 2024-03-05  Debe 1.50  CAFE\n"), std::string::npos);
    EXPECT_NE(r.out.find("2 movements read, 1 added, 1 already present."), std::string::npos);
    EXPECT_EQ(CountRows(ledger), 3);
    // The ledger now holds two equal entries, enough for both charges, so a repeat adds nothing.
    EXPECT_NE(
        run({ s }).out.find("2 movements read, 0 added, 2 already present."), std::string::npos);
    EXPECT_EQ(CountRows(ledger), 3);
}

// The ledger's entries near the first movement are read while the
// statement still is; a movement far from it is looked for all the same.
TEST_F(ImportStatementTest, AMovementFarFromTheFirstIsFoundInTheLedger)
{
    ExecSql(ledger, "INSERT INTO vdr (Fecha, Concepto, Debe) VALUES ('2022-06-01', 'LUZ', 25.5)");
    // No option names the format, the columns or the decimal mark, so all are told from the file
    // itself. The first movement is of January 2020 and the matching entry of June 2022. A search
    // limited to days near the first movement would add LUZ again and give 4 rows.
    const std::string s = statement(
        "banco.csv", "Fecha;Concepto;Importe\n10/01/2020;CAFE;-1,50\n01/06/2022;LUZ;-25,50\n");
    const ToolRun r = run({ s });
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("2 movements read, 1 added, 1 already present."), std::string::npos)
        << r.out;
    EXPECT_EQ(CountRows(ledger), 3);
}

TEST_F(ImportStatementTest, DryRunListsAndWritesNothing)
{
    const std::string before = ReadBytes(ledger);
    ImportStatementOptions dry;
    dry.dryRun = true;
    const ToolRun r = run({ statement("marzo.n43", soundStatement()) }, dry);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.out.find("  would add: 2024-03-05  Debe 25.50  RECIBO LUZ MARZO\n"), std::string::npos);
    EXPECT_NE(r.out.find("Nothing was written (--dry-run)."), std::string::npos);
    EXPECT_EQ(ReadBytes(ledger), before);
}

TEST_F(ImportStatementTest, RefusalIsOneLineAndLeavesTheLedgerByteIdentical)
{
    const std::string badTotal = soundStatement();
    std::string unbalanced = badTotal;
    // The final balance goes from 1074.50 to 1074.51. The new digits are as many as the old ones,
    // so the record keeps its 80 characters and the balance is the only thing wrong with it.
    unbalanced.replace(unbalanced.find("00000000107450"), 14, "00000000107451");
    struct Case {
        std::string name;
        std::string bytes;
        ImportStatementOptions options;
        std::string message; ///< after "vandrel-table: import-statement: <file>: "
    };
    ImportStatementOptions otherAccount;
    otherAccount.account = "ES91 2100 0418 4502 0005 1332";
    std::string ofOtherAccount = soundStatement();
    // The search starts from the beginning each time and ends because the new number does not
    // contain the old one. The changed last digit also changes the check digits worked out from
    // it, so the name goes from ES91 ... 45 to ES21 ... 41.
    for (std::size_t at; (at = ofOtherAccount.find("0200051332")) != std::string::npos;) {
        ofOtherAccount.replace(at, 10, "0200051333");
    }
    // Each case fails at another stage: the totals, the reading of a record, the choice of the
    // account, and the telling of the format. In the third case the sound statement does hold the
    // account asked for, so it is the second file that causes the refusal.
    std::vector<Case> cases = {
        { "descuadre.n43", unbalanced, {},
            "line 5: initial balance 1000.00 + credits 100.00 - debits 25.50 = 1074.50, the "
            "final balance is 1074.51; nothing was imported (--ignore-totals imports it "
            "anyway)" },
        { "cortado.n43", lines({ header11(), movement22("240305", '1', "0000000000X550") }), {},
            "line 2: the amount '0000000000X550' is not a number" },
        { "otra.n43", ofOtherAccount, otherAccount,
            "holds no account ES91 2100 0418 4502 0005 1332; it holds ES21 2100 0418 4102 0005 "
            "1333" },
        { "carta.txt", "Querido banco:\n", {},
            "is not a statement in a format told by its content ("
                + std::string(StatementFormatsByContent())
                + "); name its format with --format (a bank's CSV with its columns)" },
    };
    const std::string good = statement("bueno.n43", soundStatement());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadBytes(ledger);
        const std::string bad = statement(c.name, c.bytes);
        // A good statement first: it is not imported either.
        const ToolRun r = run({ good, bad }, c.options);
        EXPECT_EQ(r.code, 1);
        // The whole error text is compared, so a second line or a message about the sound file
        // would fail the test.
        EXPECT_EQ(r.err, "vandrel-table: import-statement: " + bad + ": " + c.message + "\n");
        EXPECT_EQ(ReadBytes(ledger), before);
    }
}

TEST_F(ImportStatementTest, AnAmountTheLedgerCannotKeepExactlyIsRefused)
{
    ImportStatementOptions o;
    o.csvDate = "Fecha";
    o.csvConcept = "Concepto";
    o.csvAmount = "Importe";
    o.csvDecimalComma = true;
    // In ten-thousandths the first amount is 10000000000000001, above 2^53 = 9007199254740992,
    // past which a double no longer holds every whole number. The second is -(2^63 - 1), the far
    // end of a 64-bit integer.
    const std::pair<std::string, std::string> cases[] = {
        { "1000000000000,0001", "1000000000000.0001" },
        { "-922337203685477,5807", "-922337203685477.5807" },
    };
    for (const auto& [written, shown] : cases) {
        SCOPED_TRACE(written);
        const std::string s = statement("banco.csv",
            "Fecha;Concepto;Importe\n05/03/2024;UNO;1\n06/03/2024;X;" + written + "\n");
        const std::string before = ReadBytes(ledger);
        // A dry run must refuse as well, so the check cannot wait until the entries are written.
        // The row UNO before the refused amount is sound and must not come in either.
        for (const bool dryRun : { true, false }) {
            o.dryRun = dryRun;
            const ToolRun r = run({ s }, o);
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_EQ(r.err,
                std::string("vandrel-table: import-statement: ")
                    .append(s)
                    .append(": line 3: the amount ")
                    .append(shown)
                    .append(" is more than a ledger's amount holds exactly\n"));
        }
        // Compared as a truth value, so a failure prints this short text and not the bytes of two
        // database files.
        EXPECT_TRUE(ReadBytes(ledger) == before) << "the ledger changed";
    }
    // The largest amounts it does keep exactly still come in.
    const std::string s = statement("banco.csv",
        "Fecha;Concepto;Importe\n05/03/2024;UNO;-900000000000,0001\n06/03/2024;DOS;0,0001\n");
    o.dryRun = false;
    const ToolRun r = run({ s }, o);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_NE(r.out.find("Debe total 900000000000.0001, Haber total 0.0001"), std::string::npos)
        << r.out;
}

TEST_F(ImportStatementTest, IgnoreTotalsImportsAndSaysSo)
{
    std::string unbalanced = soundStatement();
    unbalanced.replace(unbalanced.find("00000000107450"), 14, "00000000107451");
    ImportStatementOptions ignore;
    ignore.ignoreTotals = true;
    const std::string s = statement("descuadre.n43", unbalanced);
    const ToolRun r = run({ s }, ignore);
    ASSERT_EQ(r.code, 0) << r.err;
    // Only the first line is compared: the note has to stand before the summary of the import.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
        "Note: " + s
            + ": line 5: initial balance 1000.00 + credits 100.00 - debits 25.50 = "
              "1074.50, the final balance is 1074.51; imported anyway (--ignore-totals).");
    EXPECT_EQ(CountRows(ledger), 3);
}

TEST_F(ImportStatementTest, SeveralAccountsNeedTheOneChosen)
{
    const std::string second = soundStatement();
    std::string other = second;
    // The same statement for account 0200051333 of the same branch.
    for (std::size_t at; (at = other.find("0200051332")) != std::string::npos;) {
        other.replace(at, 10, "0200051333");
    }
    // Each half loses its 88 record, found by the last "88" in the text, and brings five records:
    // 11, 22, 23, 22 and 33. The single 88 record put at the end therefore counts 10.
    std::string both = second.substr(0, second.rfind("88"));
    both += other.substr(0, other.rfind("88")) + end88("000010") + "\r\n";
    const std::string s = statement("dos-cuentas.n43", both);
    const ToolRun refused = run({ s });
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err,
        "vandrel-table: import-statement: " + s
            + ": holds 2 accounts (ES91 2100 0418 4502 0005 1332, ES21 2100 0418 4102 0005 "
              "1333); choose one with --account\n");
    ImportStatementOptions chosen;
    // The account may be given as bank, branch and number, without check digits, though the output
    // names it by its IBAN. An earlier test chooses an account by the IBAN with its blanks.
    chosen.account = "2100-0418-0200051333";
    const ToolRun r = run({ s }, chosen);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("account ES21 2100 0418 4102 0005 1333"), std::string::npos);
    EXPECT_EQ(CountRows(ledger), 3);
}

TEST_F(ImportStatementTest, WorksWhileTheWindowHasTheLedgerOpen)
{
    LedgerTable window;
    window.Table1.TableName = ledger;
    window.Table1.TableInFile = kLedgerTableName;
    // The table stays open until the test ends, so the import writes over a second connection to a
    // file already in use. An open table must not stop it, whereas a write transaction does, as
    // the locked ledger's test shows.
    window.Table1.Open();
    const ToolRun r = run({ statement("marzo.n43", soundStatement()) });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(CountRows(ledger), 3);
}

TEST(ConceptoText, CutAtAWordBoundaryAndMarked)
{
    struct Case {
        std::string text;
        std::size_t length;
        std::string cut;
    };
    // The length counts the mark and is in characters, not bytes. RECIBO LUZ with its mark is 11
    // characters, so it fits in 12 and 11 but not in 10, where the cut falls back to RECIBO. A
    // single long word has no boundary and is cut inside: TRANS and the mark make 6. PEÑA ÑOÑO
    // with its mark is 10 characters but 15 bytes in UTF-8.
    const Case cases[] = {
        { "RECIBO LUZ", 10, "RECIBO LUZ" },
        { "RECIBO LUZ MARZO", 12, "RECIBO LUZ…" },
        { "RECIBO LUZ MARZO", 11, "RECIBO LUZ…" },
        { "RECIBO LUZ MARZO", 10, "RECIBO…" },
        { "RECIBO LUZ MARZO", 8, "RECIBO…" },
        { "TRANSFERENCIA", 6, "TRANS…" },
        { "PEÑA ÑOÑO ÁRBOL", 10, "PEÑA ÑOÑO…" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutAtWord(c.text, c.length), c.cut) << c.text << " in " << c.length;
    }
    Movement m;
    // The text has 17 + 30 + 1 + 60 = 108 characters and is cut before the Ys, which leaves 47 and
    // the mark.
    m.text = "PAGO CON TARJETA " + std::string(30, 'X') + " " + std::string(60, 'Y');
    const LedgerEntry e = LedgerEntryOfMovement(m);
    EXPECT_EQ(*e.Concepto, "PAGO CON TARJETA " + std::string(30, 'X') + "…");
}

} // namespace

namespace {

TEST_F(ImportStatementTest, BankCsvDryRunShowsTheColumnsTakenAndTheFirstRows)
{
    const std::string s = statement("banco.csv",
        "Fecha;Concepto;Importe\n05/03/2024;RECIBO LUZ;-25,50\n06/03/2024;NOMINA;1.000,00\n");
    ImportStatementOptions o;
    o.csvDate = "Fecha";
    o.csvConcept = "Concepto";
    // One column is given by number and two by name. The listing shows all three with both their
    // number and their header.
    o.csvAmount = "3";
    o.csvDecimalComma = true;
    o.dryRun = true;
    const std::string before = ReadBytes(ledger);
    const ToolRun r = run({ s }, o);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(s
                  + ": columns: Fecha <- column 1 'Fecha', Concepto <- column 2 'Concepto', "
                    "amount <- column 3 'Importe'; delimiter ';', dates dd/mm/yyyy, decimal "
                    "comma\n"
                  + s + ": line 2: [05/03/2024] [RECIBO LUZ] [-25,50]\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  would add: 2024-03-06  Haber 1000.00  NOMINA\n"), std::string::npos);
    EXPECT_EQ(ReadBytes(ledger), before);
    o.dryRun = false;
    EXPECT_EQ(run({ s }, o).code, 0);
    EXPECT_EQ(CountRows(ledger), 3);
}

} // namespace

namespace {

TEST_F(ImportStatementTest, EndlessInputIsRefusedAtItsFirstLine)
{
    struct Case {
        const char* format;
        std::string message;
    };
    // /dev/zero has no end and no line break, so a reader that waited for either would never
    // return. Naming the format sends the input to that format's reader. The line formats give up
    // at their own bounds, and the XML one at the first byte.
    const Case cases[] = {
        { "n43", "line 1: a line of more than 1024 bytes; this is not a statement of this format" },
        { "camt", "line 1: not well-formed XML: Start tag expected." },
        { "ofx", "line 1: a line of more than 4096 bytes; this is not a statement of this format" },
        { "qif",
            "line 1: a line of more than 65536 bytes; this is not a statement of this format" },
    };
    const std::string before = ReadBytes(ledger);
    for (const Case& c : cases) {
        ImportStatementOptions o;
        o.format = c.format;
        const ToolRun r = run({ "/dev/zero" }, o);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "vandrel-table: import-statement: /dev/zero: " + c.message + "\n");
    }
    EXPECT_EQ(ReadBytes(ledger), before);
}

TEST(StatementInputs, APipeIsReadAgainFromTheStart)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The text is longer than a pipe usually holds, so writing it all before reading would block
    // for good. That is why a thread writes while the test reads.
    const std::string bytes = soundStatement() + std::string(200000, ' ') + "\n";
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0) {
                break;
            }
            // One write may take only part of the bytes, so the next goes on from where it
            // stopped. Closing the end afterwards is what lets the reader see the end of the
            // input.
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    {
        StatementInput in("/dev/fd/" + std::to_string(fds[0]));
        auto readAll = [&] {
            std::string all;
            char chunk[4096];
            for (std::size_t n; (n = in.Read(chunk, sizeof chunk)) > 0;) {
                all.append(chunk, n);
            }
            return all;
        };
        EXPECT_EQ(in.Head(100), bytes.substr(0, 100));
        in.Rewind();
        std::string line;
        ASSERT_TRUE(in.ReadLine(line, 1024));
        // The first record comes back as its 80 characters, without the line break.
        EXPECT_EQ(line, bytes.substr(0, 80));
        in.Rewind();
        EXPECT_EQ(readAll(), bytes);
        in.Rewind();
        // A pipe gives its bytes only once, so the second full reading has to come from what the
        // input kept of the first.
        EXPECT_EQ(readAll(), bytes);
    }
    writer.join();
    ::close(fds[0]);
}

} // namespace

namespace {

TEST_F(ImportStatementTest, ALedgerLockedByAnotherProgramIsLeftAsItWas)
{
    const std::string s = statement("marzo.n43", soundStatement());
    SQLite::Database other(ledger, SQLite::OPEN_READWRITE);
    // BEGIN IMMEDIATE takes SQLite's write lock without changing anything. The import must fail on
    // it and add nothing, and the same import passes once ROLLBACK has let the lock go.
    other.exec("BEGIN IMMEDIATE");
    const ToolRun locked = run({ s });
    EXPECT_EQ(locked.code, 1);
    EXPECT_NE(locked.err.find("locked"), std::string::npos) << locked.err;
    other.exec("ROLLBACK");
    EXPECT_EQ(CountRows(ledger), 1);
    EXPECT_EQ(run({ s }).code, 0);
    EXPECT_EQ(CountRows(ledger), 3);
}

} // namespace

namespace {

TEST_F(ImportStatementTest, WrongOptionsAreWrongUsage)
{
    const std::string s = statement("marzo.n43", soundStatement());
    struct Case {
        ImportStatementOptions options;
        std::string message;
    };
    // The statement is sound and each case spoils one choice, so only the options can be the
    // cause. Wrong usage ends with 2 and names no file, while a refused statement ends with 1 and
    // is named.
    std::vector<Case> cases(5);
    cases[0].options.format = "mt940";
    cases[0].message = "--format mt940 is not known; it is auto or "
        + std::string(StatementFormatOptionNames()) + ".";
    cases[1].options.encoding = "ebcdic";
    cases[1].message
        = "--encoding ebcdic is not known; it is auto, utf-8, latin1, windows-1252 or cp850.";
    cases[2].options.dateOrder = "dym";
    cases[2].message = "--date-order dym is not known; it is dmy, mdy or ymd.";
    cases[3].options.csvDelimiter = ";;";
    cases[3].message = "--delimiter is one character, not ';;'.";
    cases[4].options.csvDecimalComma = true;
    cases[4].options.decimalPoint = true;
    cases[4].message = "--decimal-comma and --decimal-point cannot both be said.";
    for (const Case& c : cases) {
        const ToolRun r = run({ s }, c.options);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "vandrel-table: import-statement: " + c.message + "\n");
    }
    EXPECT_EQ(CountRows(ledger), 1);
}

} // namespace

namespace {

// A trigger of the ledger's own deletes entry 1 at the first insert: the
// file holds one entry more afterwards, not two, and the tool says so.
TEST_F(ImportStatementTest, SaysWhatTheLedgerHoldsAfterItsTriggersRan)
{
    // One entry, two inserts and one deletion leave 2, one more than before. The trigger fires at
    // the second insert too, but entry 1 is gone by then.
    ExecSql(ledger,
        "CREATE TRIGGER borra_uno AFTER INSERT ON vdr BEGIN DELETE FROM vdr WHERE ID = 1; END");
    const std::string s = statement("marzo.n43", soundStatement());
    const ToolRun r = run({ s });
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Sent 2 entries to " + ledger
                  + ", which holds 1 entry more after the transaction: its triggers changed what "
                    "was written (vandrel-table check names them)"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Added to"), std::string::npos) << r.out;
    EXPECT_EQ(CountRows(ledger), 2);
}

// A statement's text as --dry-run and -v list it: on a terminal its control
// characters are shown; into a file or a pipe it goes as the bytes it is.
TEST_F(ImportStatementTest, ControlCharactersOfAStatementNeverReachATerminal)
{
    const std::string hostile = "\x1b]0;pwned\x07\x1b[2J";
    const std::string s = statement("raro.n43",
        lines({ header11(), movement22("240305", '1', "00000000002550"), concept23(hostile),
            movement22("240306", '2', "00000000010000", "15"),
            footer33("00001", "00000000002550", "00001", "00000000010000",
                "2"
                "00000000107450"),
            end88("000005") }));
    for (const bool terminal : { true, false }) {
        ImportStatementOptions o;
        // run() makes its own streams, and here the stream must be marked as a terminal or not
        // before the import writes to it, so the call is made directly.
        o.statements = { s };
        o.ledger = ledger;
        o.dryRun = true;
        std::ostringstream out;
        std::ostringstream err;
        SetShownOnTerminal(out, terminal);
        ASSERT_EQ(ImportStatement(o, out, err), 0) << err.str();
        SCOPED_TRACE(out.str());
        // The flag itself is the expected value. On a terminal the raw sequence is absent and its
        // written-out form present; elsewhere it is the other way round.
        EXPECT_EQ(out.str().find(hostile) == std::string::npos, terminal);
        EXPECT_EQ(out.str().find("\\x1b]0;pwned\\x07\\x1b[2J") != std::string::npos, terminal);
        EXPECT_EQ(out.str().find('\x1b') == std::string::npos, terminal);
    }
}

TEST_F(ImportStatementTest, ATotalThatCannotBeReadIsRefusedUnlessTotalsAreIgnored)
{
    std::string n43 = soundStatement();
    // Only the digit before the 14 digits of the final balance changes, from 2 to 0, so the sign
    // cannot be read while the figure stays whole.
    n43.replace(n43.find("200000000107450"), 1, "0");
    const std::string ofx = "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX><BANKMSGSRSV1>"
                            "<STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><ACCTID>1</BANKACCTFROM>"
                            "<BANKTRANLIST><STMTTRN><DTPOSTED>20240305<TRNAMT>-1.00<NAME>CAFE"
                            "</STMTTRN></BANKTRANLIST>\n<LEDGERBAL><BALAMT><DTASOF>20240331"
                            "</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    struct Case {
        std::string path;
        std::string problem;
        long added;
    };
    const Case cases[] = {
        { statement("signo.n43", n43),
            "line 5: the 33 record cannot be read, so its totals are not checked: the sign of "
            "the final balance is '0'; it is 1 (debit) or 2 (credit)",
            2 },
        { statement("saldo.ofx", ofx),
            "line 6: the ledger balance (LEDGERBAL) cannot be read: '' is not an amount", 1 },
    };
    // The cases share one ledger, so the expected count is carried along: 1 at first, 3 after the
    // Norma 43 file, 4 after the OFX file.
    long rowsNow = CountRows(ledger);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ToolRun refused = run({ c.path });
        EXPECT_EQ(refused.code, 1);
        EXPECT_EQ(refused.err,
            "vandrel-table: import-statement: " + c.path + ": " + c.problem
                + "; nothing was imported (--ignore-totals imports it anyway)\n");
        EXPECT_EQ(CountRows(ledger), rowsNow);
        ImportStatementOptions ignore;
        ignore.ignoreTotals = true;
        const ToolRun r = run({ c.path }, ignore);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Note: " + c.path + ": " + c.problem + "; imported anyway (--ignore-totals).");
        rowsNow += c.added;
        EXPECT_EQ(CountRows(ledger), rowsNow);
    }
}

} // namespace

namespace {

TEST_F(ImportStatementTest, AQifFileThatLeavesItsReadingOpenIsToldOnTheCommandLine)
{
    const std::string s = statement("cuenta.qif", "!Type:Bank\nD13/08/12\nT-1.234\nPCAFE\n^\n");
    struct Case {
        std::string dateOrder;
        bool decimalComma;
        bool decimalPoint;
        std::string result; ///< the refusal, or the entry added
    };
    // The questions come one at a time. The dates are settled first, so the open amount is
    // reported only once the order is given. With both answered, the same digits become 1.234 or
    // 1234.
    const Case cases[] = {
        { "", false, false,
            "line 2: its dates are days in more than one order: '13/08/12' is 2012-08-13 as dmy "
            "and 2013-08-12 as ymd; say which with --date-order dmy or --date-order ymd" },
        { "ymd", false, false,
            "line 3: '-1.234' is -1.234 with a decimal point and -1234.00 with a decimal comma, "
            "and no amount of the file tells which; say which with --decimal-point or "
            "--decimal-comma" },
        { "ymd", false, true, "2013-08-12|CAFE|1.234|" },
        { "ymd", true, false, "2013-08-12|CAFE|1234|" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dateOrder);
        ImportStatementOptions o;
        o.dateOrder = c.dateOrder;
        o.csvDecimalComma = c.decimalComma;
        o.decimalPoint = c.decimalPoint;
        const ToolRun r = run({ s }, o);
        // An entry as rows() writes it has bars between its columns and the refusals have none, so
        // the bar tells which kind of result the case expects.
        if (c.result.find('|') == std::string::npos) {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "vandrel-table: import-statement: " + s + ": " + c.result + "\n");
        } else {
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(rows().back(), c.result);
            // Takes the entry out again, so that each case starts from the one entry of SetUp and
            // the count below holds for refusals and imports alike.
            ExecSql(ledger, "DELETE FROM vdr WHERE Concepto = 'CAFE'");
        }
        EXPECT_EQ(CountRows(ledger), 1);
    }
}

} // namespace

namespace {

TEST_F(ImportStatementTest, AnInterruptStopsTheReadingAndImportsNothing)
{
    const std::string s = statement("marzo.n43", soundStatement());
    const std::string before = ReadBytes(ledger);
    for (const bool dryRun : { false, true }) {
        ImportStatementOptions o;
        o.dryRun = dryRun;
        // The flag outlives the call, so it is cleared right after the run; left set, it would
        // stop the imports that follow. 130 is the shell's usual code for a program ended by an
        // interrupt, 128 + 2.
        InterruptRequested() = true;
        const ToolRun r = run({ s }, o);
        InterruptRequested() = false;
        EXPECT_EQ(r.code, 130);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vandrel-table: import-statement: interrupted; nothing was imported\n");
        EXPECT_EQ(ReadBytes(ledger), before);
    }
}

} // namespace
