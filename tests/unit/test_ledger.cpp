// The ledger's own rules: the balance of one entry, the new-entry default,
// the text of amounts and dates in its fields, and values other programs wrote.

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "LedgerTestFiles.h"
#include "ledger/LedgerTable.h"
#include "platform/db/EDatabaseError.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// from_chars reads a point as the decimal mark whatever the locale, which suits CSV cells. Text
// that does not begin with a number leaves v at 0, so an empty cell gives 0.
double number(const std::string& s)
{
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The ledger's fields as the data set holds them, in data-set order.
TEST(LedgerColumns, GiveTheFieldsTheirKindsSizesAndWidths)
{
    // size is the limit in characters and is set for the text field alone; the others carry 0.
    // Saldo is the one calculated field.
    struct Expected {
        const char* name;
        FieldKind kind;
        int size;
        int displayWidth;
        bool calculated;
    };
    const Expected expected[] = {
        { "ID", FieldKind::AutoInc, 0, 15, false },
        { "Fecha", FieldKind::Date, 0, 15, false },
        { "Concepto", FieldKind::String, 80, 59, false },
        { "Debe", FieldKind::Currency, 0, 15, false },
        { "Haber", FieldKind::Currency, 0, 15, false },
        { "Saldo", FieldKind::Currency, 0, 12, true },
    };
    LedgerTable ledger;
    const auto& fields = ledger.Table1.Fields();
    // Must be an ASSERT: the loop below indexes expected by the data set's own field count and
    // would run past the array if the data set held more fields.
    ASSERT_EQ(fields.size(), std::size(expected));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(fields[i]->FieldName(), expected[i].name);
        EXPECT_EQ(fields[i]->DataType(), expected[i].kind);
        EXPECT_EQ(fields[i]->Size(), expected[i].size);
        EXPECT_EQ(fields[i]->DisplayWidth, expected[i].displayWidth);
        EXPECT_EQ(fields[i]->Calculated, expected[i].calculated);
    }
    // The named member and the entry in the data set's list are the same object, so a change made
    // through either is seen through both.
    EXPECT_EQ(&ledger.Table1Concepto, fields[2]);
    // Saldo is missing from both lists because it is worked out from Debe and Haber, not kept in
    // the table file or the CSV.
    EXPECT_EQ(ColumnNamesText(StoredLedgerColumns()), "ID, Fecha, Concepto, Debe and Haber");
    EXPECT_EQ(ColumnNamesText(CsvLedgerColumns()), "ID, Fecha, Concepto, Debe and Haber");
}

// Each column reads and writes its own member of an entry, found by name in
// either case.
TEST(LedgerColumns, ReachTheirOwnMemberOfTheEntry)
{
    LedgerEntry e;
    e.ID = 7;
    e.Fecha = 36182.0;
    e.Concepto = "Uno";
    e.Debe = 20.0;
    e.Haber = 50.5;
    e.Saldo = Currency::fromDouble(30.5);
    // The names mix upper and lower case on purpose, to exercise the lookup. Saldo goes through
    // FieldValue as a double although the entry holds a Currency.
    const std::pair<const char*, FieldValue> values[] = {
        { "id", std::int64_t(7) },
        { "FECHA", 36182.0 },
        { "Concepto", std::string("Uno") },
        { "debe", 20.0 },
        { "Haber", 50.5 },
        { "saldo", 30.5 },
    };
    LedgerEntry copy;
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        const LedgerColumn* c = FindLedgerColumn(name);
        ASSERT_TRUE(c);
        EXPECT_EQ(EntryValue(e, *c), value);
        SetEntryValue(copy, *c, value);
        EXPECT_EQ(EntryValue(copy, *c), value);
    }
    // Checked again once every column has been written: a column that reached a neighbour's member
    // would have overwritten one of these after its own check had passed.
    EXPECT_EQ(copy.Debe, 20.0);
    EXPECT_EQ(copy.Haber, 50.5);
    // monostate is the empty value: it clears the amount instead of setting it to 0. The unknown
    // name after it gives a null column.
    SetEntryValue(copy, *FindLedgerColumn("Debe"), std::monostate {});
    EXPECT_FALSE(copy.Debe);
    EXPECT_FALSE(FindLedgerColumn("Importe"));
}

// Balances are counted in ten-thousandths, and a missing amount counts as zero. 12.5 and 20.0 give
// 200000 - 125000 = 75000; 1.23456 is rounded to 12346 before it is subtracted. 9e14 becomes 9e18,
// which still fits a 64-bit integer, but -9e18 - 9e18 does not, so there is no balance at all
// rather than a wrapped one.
TEST(EntryBalance, IsTheEntrysOwnCreditMinusDebitExactly)
{
    struct Case {
        std::optional<double> debe, haber;
        std::optional<std::int64_t> saldo;
    };
    const Case cases[] = {
        { std::nullopt, 50.0, 500000 },
        { 20.0, std::nullopt, -200000 },
        { std::nullopt, std::nullopt, 0 },
        { 12.5, 20.0, 75000 },
        { 0.1, 0.3, 2000 }, // exact in ten-thousandths, unlike doubles
        { 1.23456, std::nullopt, -12346 },
        { -0.01, 0.0, 100 },
        { 9e14, -9e14, std::nullopt }, // each fits, the difference does not
        { 1e300, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto saldo = EntryBalance(c.debe, c.haber);
        ASSERT_EQ(saldo.has_value(), c.saldo.has_value());
        if (saldo) {
            EXPECT_EQ(saldo->value, *c.saldo);
        }
    }
}

// Each test gets a fresh file with three entries: a credit only, a debit only, and one with every
// field empty. The clock is fixed in 2026, so dates typed with a short year or none give the same
// day whenever the tests run.
class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("vdr.db");
        CreateLedgerFile(path,
            {
                Entry("2024-01-10", "Cobro", std::nullopt, 50.0),
                Entry("2024-01-11", "Pago", 20.0, std::nullopt),
                Entry(nullptr, nullptr, std::nullopt, std::nullopt),
            });
        ledger.Table1.TableName = path;
        ledger.Table1.SetFormatSettings(SpanishSettings());
        ledger.Table1.SetClock([] { return EncodeDate(2026, 12, 22); });
        ledger.Table1.Open();
    }

    // Gives the cells of row r, counted from 0, as the grid would show them. The texts are
    // collected inside the callback, while the fields stand on that row.
    std::vector<std::string> row(int r, std::initializer_list<TField*> fields)
    {
        std::vector<std::string> out;
        ledger.Table1.ReadRow(r, [&] {
            for (TField* f : fields) {
                out.push_back(f->DisplayText());
            }
        });
        return out;
    }

    // Members are destroyed in reverse order, so the ledger goes before the temporary directory
    // that holds its file.
    TempDir dir;
    std::string path;
    LedgerTable ledger;
};

// A running balance would show 50 - 20 = 30,00 € on the second row; the entry's own balance is
// -20,00 €. The empty entry tells the two kinds of blank apart: missing amounts show nothing,
// while their balance is a real zero.
TEST_F(LedgerTest, BalancesNeverAccumulateAndEmptyAmountsShowBlank)
{
    auto& l = ledger;
    const std::initializer_list<TField*> cells
        = { &l.Table1Fecha, &l.Table1Concepto, &l.Table1Debe, &l.Table1Haber, &l.Table1Saldo };
    EXPECT_EQ(row(0, cells),
        (std::vector<std::string> { "10/01/24", "Cobro", "", "50,00 €", "50,00 €" }));
    EXPECT_EQ(row(1, cells),
        (std::vector<std::string> { "11/01/24", "Pago", "20,00 €", "", "-20,00 €" }));
    EXPECT_EQ(row(2, cells), (std::vector<std::string> { "", "", "", "", "0,00 €" }));
}

TEST_F(LedgerTest, TypedAmountsFollowTheBalanceBeforeSaving)
{
    ledger.Table1.Edit();
    ledger.Table1Haber.SetText("20");
    ledger.Table1Debe.SetText("12,5");
    // Still in Edit, with nothing posted: 20 - 12,5 = 7,50. Text() below is the editor's form,
    // with two decimals but no currency sign.
    EXPECT_EQ(ledger.Table1Saldo.DisplayText(), "7,50 €");
    EXPECT_EQ(ledger.Table1Debe.Text(), "12,50");

    // More decimals than the currency shows: stored as typed, shown rounded,
    // balanced at four decimals.
    ledger.Table1Debe.SetText(" 1,23456 ");
    EXPECT_DOUBLE_EQ(ledger.Table1Debe.AsFloat(), 1.23456);
    EXPECT_EQ(ledger.Table1Debe.DisplayText(), "1,23 €");
    // 1,23456 counts as 12346 ten-thousandths here, although the field itself keeps all five
    // decimals.
    EXPECT_EQ(ledger.Table1Saldo.AsCurrency().value, 200000 - 12346);

    // Clearing the cell makes the amount null, not 0; the balance then rests on Haber alone.
    ledger.Table1Debe.SetText("");
    EXPECT_TRUE(ledger.Table1Debe.IsNull());
    EXPECT_EQ(ledger.Table1Saldo.DisplayText(), "20,00 €");

    ledger.Table1.Post();
    // Closing and reopening makes the checks read what reached the file, not what the data set
    // still held in memory.
    ledger.Table1.Close();
    ledger.Table1.Open();
    EXPECT_TRUE(ledger.Table1Debe.IsNull());
    EXPECT_DOUBLE_EQ(ledger.Table1Haber.AsFloat(), 20.0);
}

// Haber alone is accepted, as its balance of 9e18 ten-thousandths fits. The negative Debe would
// double that to 1.8e19, past the 64-bit limit. The error comes from SetText itself, not from
// Post: Debe keeps its former empty value and the entry stays in Edit, so the user can type again.
TEST_F(LedgerTest, AnAmountThatWouldOverflowTheBalanceIsRefusedWhereTyped)
{
    ledger.Table1.Edit();
    ledger.Table1Haber.SetText("900000000000000");
    try {
        ledger.Table1Debe.SetText("-900000000000000");
        FAIL() << "accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "El saldo del asiento (Haber menos Debe) queda fuera de rango");
    }
    EXPECT_TRUE(ledger.Table1Debe.IsNull());
    EXPECT_EQ(ledger.Table1.State(), DataSetState::Edit);
}

TEST_F(LedgerTest, DatesFollowTheShortDateRules)
{
    ledger.Table1.Edit();
    struct Case {
        const char* typed = nullptr;
        std::optional<TDateTime> date;
    };
    // A missing year is the clock's, and a two-digit year falls in the clock's century, so 99 is
    // 2099. Another separator, a time after the date or a day the month lacks is refused, not
    // adjusted.
    const Case cases[] = {
        { "5/3", EncodeDate(2026, 3, 5) },
        { "5/3/07", EncodeDate(2007, 3, 5) },
        { "5/3/99", EncodeDate(2099, 3, 5) },
        { "5-3-99", std::nullopt },
        { "5/3/99 10:00", std::nullopt },
        { "31/2/99", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.date) {
            ledger.Table1Fecha.SetText(c.typed);
            EXPECT_EQ(ledger.Table1Fecha.AsDateTime(), *c.date);
        } else {
            EXPECT_THROW(ledger.Table1Fecha.SetText(c.typed), EDatabaseError);
        }
    }
    // A time of day written into the date is dropped.
    ledger.Table1Fecha.SetAsDateTime(EncodeDate(2025, 6, 1) + 0.75);
    EXPECT_EQ(ledger.Table1Fecha.AsDateTime(), EncodeDate(2025, 6, 1));
}

// The cell editor starts from Text() and saves what SetText reads: a day
// corrected in the editor keeps the entry in its own century.
TEST_F(LedgerTest, ADateEditKeepsItsCentury)
{
    // shown has a two-digit year and editorText a four-digit one. That difference is what keeps
    // the century: 14/09/52 read back would be 2052, while 14/09/1752 gives the stored day.
    struct Case {
        TDateTime stored;
        const char* shown;
        const char* editorText;
        const char* typed;
        TDateTime saved;
    };
    const Case cases[] = {
        { EncodeDate(1752, 9, 14), "14/09/52", "14/09/1752", "15/09/1752",
            EncodeDate(1752, 9, 15) },
        { EncodeDate(1900, 1, 1), "01/01/00", "01/01/1900", "02/01/1900", EncodeDate(1900, 1, 2) },
        { EncodeDate(1950, 6, 30), "30/06/50", "30/06/1950", "29/06/1950",
            EncodeDate(1950, 6, 29) },
        { EncodeDate(1999, 9, 3), "03/09/99", "03/09/1999", "04/09/1999", EncodeDate(1999, 9, 4) },
        { EncodeDate(2026, 2, 28), "28/02/26", "28/02/2026", "27/02/2026",
            EncodeDate(2026, 2, 27) },
        // A two-digit year the user types is still read in today's century.
        { EncodeDate(1999, 9, 3), "03/09/99", "03/09/1999", "04/09/99", EncodeDate(2099, 9, 4) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editorText);
        // Every case reuses the first entry, so each round goes back to it before storing its own
        // date.
        ledger.Table1.First();
        ledger.Table1.Edit();
        ledger.Table1Fecha.SetAsDateTime(c.stored);
        ledger.Table1.Post();
        EXPECT_EQ(ledger.Table1Fecha.DisplayText(), c.shown);
        EXPECT_EQ(ledger.Table1Fecha.Text(), c.editorText);
        ledger.Table1.Edit();
        // Opening the editor and leaving it with the text untouched must give back the stored day.
        ledger.Table1Fecha.SetText(ledger.Table1Fecha.Text());
        EXPECT_EQ(ledger.Table1Fecha.AsDateTime(), c.stored);
        ledger.Table1Fecha.SetText(c.typed);
        ledger.Table1.Post();
        EXPECT_EQ(ledger.Table1Fecha.AsDateTime(), c.saved);
    }
}

// ñ takes two bytes in UTF-8: of the 90 typed, 80 letters stay, which are 160 bytes. A limit
// counted in bytes would have kept only 40.
TEST_F(LedgerTest, ConceptoKeepsEightyCharactersNotBytes)
{
    ledger.Table1.Edit();
    std::string text;
    for (int i = 0; i < 90; ++i) {
        text += "ñ";
    }
    ledger.Table1Concepto.SetText(text);
    EXPECT_EQ(Utf8Length(ledger.Table1Concepto.AsString()), 80u);
    EXPECT_EQ(ledger.Table1Concepto.AsString().size(), 160u);
}

// The comma is the decimal mark of the Spanish settings. The point is refused although amounts are
// shown with it between thousands, and so is the euro sign, which a text field takes.
TEST_F(LedgerTest, AmountCellsAcceptOnlyNumberCharacters)
{
    for (char32_t ch : { U'0', U'9', U'+', U'-', U'E', U'e', U',' }) {
        EXPECT_TRUE(ledger.Table1Debe.IsValidChar(ch));
        EXPECT_TRUE(ledger.Table1Saldo.IsValidChar(ch));
    }
    for (char32_t ch : { U'.', U'a', U' ', U'€' }) {
        EXPECT_FALSE(ledger.Table1Haber.IsValidChar(ch));
    }
    EXPECT_TRUE(ledger.Table1Concepto.IsValidChar(U'€'));
}

TEST(LedgerForeignValues, ValuesOtherProgramsWroteReadAsDefinedResults)
{
    TempDir dir;
    const std::string path = dir.file("vdr.db");
    // SQLite holds a column neither to its declared type nor to its length, so these rows are
    // stored: an amount too big for Currency, a word as an amount, a date not in ISO form, and a
    // text of 100 characters.
    ExecSql(path,
        "CREATE TABLE vdr (ID INTEGER PRIMARY KEY AUTOINCREMENT, Fecha DATE, "
        "Concepto VARCHAR(80), Debe MONEY, Haber MONEY);"
        "INSERT INTO vdr (Fecha, Debe, Haber) VALUES ('1e9', 1e300, 0);"
        "INSERT INTO vdr (Fecha, Debe, Haber) VALUES ('31/12/1999', 'doce', ' 7.5 ');"
        "INSERT INTO vdr (Concepto, Debe) VALUES (printf('%.100c', 'x'), 9e14);");
    LedgerTable ledger;
    ledger.Table1.TableName = path;
    ledger.Table1.SetFormatSettings(SpanishSettings());
    ledger.Table1.Open();

    EXPECT_TRUE(ledger.Table1Fecha.IsNull());
    EXPECT_TRUE(ledger.Table1Saldo.IsNull()); // no exact balance exists
    // The amount is still there as a double; only its conversion to Currency fails, and it throws
    // instead of returning a clipped value.
    EXPECT_THROW(ledger.Table1Debe.AsCurrency(), EDatabaseError);
    ledger.Table1.Next();
    EXPECT_TRUE(ledger.Table1Fecha.IsNull());
    // The word reads as an empty amount and so counts as zero: 7,50 - 0.
    EXPECT_TRUE(ledger.Table1Debe.IsNull());
    EXPECT_EQ(ledger.Table1Saldo.DisplayText(), "7,50 €");
    ledger.Table1.Next();
    EXPECT_EQ(ledger.Table1Concepto.AsString().size(), 80u);
    EXPECT_EQ(ledger.Table1Saldo.DisplayText(), "-900.000.000.000.000,00 €");
}

// The entries of the sample ledger, carried into our table file, read back
// exactly: dates from year 1 on, accented text, empty rows, big amounts.
TEST(LedgerForeignValues, SampleLedgerEntriesReadBackExactly)
{
    std::ifstream csv(std::string(VANDREL_FIXTURES_DIR) + "/paradox/ledger.expected.csv");
    ASSERT_TRUE(csv) << "fixture missing";
    // Splits at commas outside quotes and drops the quotes themselves. It starts with one empty
    // cell, so cells.back() is valid from the first character and a trailing comma yields a last
    // empty cell.
    auto parseLine = [](const std::string& line) {
        std::vector<std::string> cells(1);
        bool quoted = false;
        for (char c : line) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                cells.emplace_back();
            } else {
                cells.back() += c;
            }
        }
        return cells;
    };
    std::string line;
    // The first line is read and dropped; the entries start at the second.
    std::getline(csv, line);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(csv, line)) {
        rows.push_back(parseLine(line));
    }
    ASSERT_EQ(rows.size(), 5u);

    TempDir dir;
    const std::string path = dir.file("vdr.db");
    CreateLedgerFile(path);
    {
        // The inner block ends this connection and its statement before the ledger opens the same
        // file.
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Statement insert(db, "INSERT INTO vdr VALUES (?, ?, ?, ?, ?)");
        for (const auto& r : rows) {
            // A statement that has run must be reset before it is bound again. Reset keeps the old
            // bindings, so each of the five places is bound anew for every row, empty cells
            // included.
            insert.reset();
            for (int i = 0; i < 5; ++i) {
                if (r[static_cast<std::size_t>(i)].empty()) {
                    // bind with an index alone binds NULL, so an empty cell is stored as no value
                    // and not as empty text.
                    insert.bind(i + 1);
                } else if (i >= 3) {
                    insert.bind(i + 1, number(r[static_cast<std::size_t>(i)]));
                } else {
                    insert.bind(i + 1, r[static_cast<std::size_t>(i)]);
                }
            }
            insert.exec();
        }
    }
    // Our natural order is the entry number's.
    std::sort(rows.begin(), rows.end(),
        [&](const auto& a, const auto& b) { return number(a[0]) < number(b[0]); });
    LedgerTable ledger;
    ledger.Table1.TableName = path;
    ledger.Table1.Open();
    ASSERT_EQ(ledger.Table1.RecordCount(), 5);
    // The sorted rows and the data set advance together, by the Next() that ends each round.
    for (const auto& r : rows) {
        SCOPED_TRACE(r[0]);
        EXPECT_EQ(std::to_string(ledger.Table1ID.AsInteger()), r[0]);
        EXPECT_EQ(
            ledger.Table1Fecha.IsNull() ? "" : ToIsoDate(ledger.Table1Fecha.AsDateTime()), r[1]);
        EXPECT_EQ(ledger.Table1Concepto.AsString(), r[2]);
        // Emptiness is checked apart from the value, because AsFloat gives 0 for a null amount and
        // could not tell it from a stored zero.
        EXPECT_EQ(ledger.Table1Debe.IsNull(), r[3].empty());
        EXPECT_EQ(ledger.Table1Haber.IsNull(), r[4].empty());
        const double debe = r[3].empty() ? 0 : number(r[3]);
        const double haber = r[4].empty() ? 0 : number(r[4]);
        EXPECT_DOUBLE_EQ(ledger.Table1Debe.AsFloat(), debe);
        // The expected balance is worked out in Currency, as the ledger does it, so big amounts
        // compare exactly and without the rounding of doubles.
        EXPECT_EQ(ledger.Table1Saldo.AsCurrency(),
            *Currency::subtract(*Currency::fromDouble(haber), *Currency::fromDouble(debe)));
        ledger.Table1.Next();
    }
}

} // namespace
