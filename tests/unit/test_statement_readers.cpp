// The statement readers against statements banks and other programs wrote:
// every movement's booking day and amount as the fixture's .expected.csv
// lists them (read independently), and what each check says of the file.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StatementFixtures.h"
#include "platform/statement/BankCsvReader.h"
#include "platform/statement/CamtReader.h"
#include "platform/statement/Norma43Reader.h"
#include "platform/statement/OfxReader.h"
#include "platform/statement/QifReader.h"
#include "platform/statement/StatementFormat.h"
#include "platform/statement/StatementText.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using Reader = std::function<std::vector<StatementAccount>(
    StatementInput&, const StatementOptions&, const MovementSink&)>;

// Runs the readers of Norma 43, camt.053, QIF, OFX and bank CSV over fixture files and over bytes
// built in the tests, and compares what they give with written-out values. A reader returns its
// accounts but hands over each movement through a sink while it reads; readWith gathers both into
// one Read. Small helpers such as readN43 and readQif wrap it for one format each. What cannot be
// read throws EStatementError with its line, while totals that do not agree are kept as text in
// the account, beside the movements. Shared builders make the statements, so the lines named in
// messages depend on their layout.
struct Read {
    std::vector<StatementAccount> accounts;
    std::vector<Movement> movements;
};

Read readWith(const Reader& reader, StatementInput input, const StatementOptions& options = {})
{
    Read r;
    // The sink's first argument is dropped, so the movements of several accounts stand in one
    // list, in the order they were read. When the reader throws, the movements gathered so far are
    // lost with r and the caller sees only the exception.
    r.accounts
        = reader(input, options, [&](std::size_t, const Movement& m) { r.movements.push_back(m); });
    return r;
}

Read readFixture(
    const Reader& reader, const std::string& fixture, const StatementOptions& options = {})
{
    return readWith(reader, StatementInput(StatementFixture(fixture)), options);
}

// One fixture file and what its reader must make of it. options stands last and has a default, so
// a case names it only when the file leaves something open.
struct FixtureCase {
    const char* fixture;
    Reader reader;
    /// Whether the fixture's description column is this reader's text too.
    bool sameText;
    std::vector<std::string> account; ///< the accounts' names
    std::size_t disagreements; ///< checks the file fails (it is a test file)
    StatementOptions options = {}; ///< what the file leaves to the user to say
};

class StatementFixtures : public ::testing::TestWithParam<FixtureCase> { };

// A case is named after its fixture's file, so that a failure can be
// followed from one run to the next.
std::string fixtureCaseName(const ::testing::TestParamInfo<FixtureCase>& info)
{
    // GoogleTest takes only letters, digits and underscores in a parameter's name and wants each
    // name once, so a path such as camt/x.xml cannot serve as it is.
    return FixtureTestName(info.param.fixture);
}

TEST_P(StatementFixtures, MovementsAsListed)
{
    const FixtureCase& c = GetParam();
    const Read r = readFixture(c.reader, c.fixture, c.options);
    const auto expected = ExpectedMovements(c.fixture);
    // Fatal on purpose: the loop below indexes both lists by the expected count and would run past
    // the end of a shorter one.
    ASSERT_EQ(r.movements.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("movement " + std::to_string(i + 1));
        EXPECT_EQ(ToIsoDate(r.movements[i].booked), expected[i].booked);
        EXPECT_EQ(AmountText(r.movements[i].amount), expected[i].amount);
        // Where the fixture's description column is made up otherwise than the reader's text, only
        // the day and the amount are compared.
        if (c.sameText) {
            EXPECT_EQ(r.movements[i].text, expected[i].description);
        }
    }
    std::vector<std::string> names;
    std::size_t disagreements = 0;
    for (const auto& a : r.accounts) {
        names.push_back(a.Name());
        // Failed checks are summed over all accounts of the file, and only their number is
        // compared. Warnings are not counted, so a missing or wrong 88 record adds nothing to it.
        disagreements += a.disagreements.size();
    }
    EXPECT_EQ(names, c.account);
    EXPECT_EQ(disagreements, c.disagreements);
}

// The last file has a wrong count in its 88 record and still expects 0, because that is a warning
// and not a disagreement. The accounts are named by IBANs in groups of four.
INSTANTIATE_TEST_SUITE_P(Norma43, StatementFixtures,
    ::testing::Values(
        // Its 33 record does not add up; it has no 88 record.
        FixtureCase { "norma43/sequra_example1.n43", ReadNorma43, true,
            { "ES17 9999 1111 7101 2345 6789" }, 5 },
        // Cut short: no 33 record, no 88 record.
        FixtureCase { "norma43/sequra_example2.n43", ReadNorma43, true,
            { "ES07 0081 4797 5169 9521 6857" }, 1 },
        // Sound but for the 88 record's count.
        FixtureCase { "norma43/sergief_movements.n43", ReadNorma43, true,
            { "ES48 1111 2222 0333 3344 4412" }, 0 }),
    fixtureCaseName);

// An IBAN is shown in groups of four, as in NL26 VAYB 8060 4768 90. The last file gives the same
// characters as another kind of identifier, and they are shown as written, without blanks.
INSTANTIATE_TEST_SUITE_P(Camt, StatementFixtures,
    ::testing::Values(
        // Opening balance as PRCD; remittance texts.
        FixtureCase { "camt/viafintech_053_valid_example.xml", ReadCamt053, true,
            { "DE14 7406 1813 0000 0336 26" }, 0 },
        // Its opening balance turned into a debit: it no longer adds up.
        FixtureCase { "camt/viafintech_053_valid_example_with_debit.xml", ReadCamt053, true,
            { "DE14 7406 1813 0000 0336 26" }, 1 },
        // Two statements of one account.
        FixtureCase { "camt/genkgo_camt053.v2.multi.statement.xml", ReadCamt053, true,
            { "NL26 VAYB 8060 4768 90" }, 0 },
        // Version 8: the status and the parties one level deeper, a booking
        // time, the account as another identifier; no remittance text, so
        // the debtor's name. Its closing balance is a debit: no balance.
        FixtureCase {
            "camt/genkgo_camt053.v8.xml", ReadCamt053, false, { "NL26VAYB8060476890" }, 1 }),
    fixtureCaseName);

} // namespace

namespace {

TEST(Norma43, IbanOfTheBanksPublishedExample)
{
    // The caller gives no check digits; they are worked out. The weighted sum of 0021000418 is 95,
    // 95 mod 11 is 7 and 11 - 7 = 4. That of 0200051332 is 105, which leaves 6 and gives 5. The 91
    // in front then follows from the whole number modulo 97.
    EXPECT_EQ(SpanishIban("2100", "0418", "0200051332"), "ES9121000418450200051332");
}

} // namespace

namespace {

Read readN43(const std::string& bytes, const StatementOptions& options = {})
{
    return readWith(ReadNorma43, StatementInput::FromBytes(bytes), options);
}

TEST(Norma43, SoundStatementGivesItsMovementsAndPassesEveryCheck)
{
    // Both kinds of line end must give the same result, with no stray carriage return in a text or
    // in a record's length.
    for (const char* end : { "\r\n", "\n" }) {
        const Read r = readN43(soundStatement(end));
        ASSERT_EQ(r.accounts.size(), 1u);
        const StatementAccount& a = r.accounts[0];
        EXPECT_TRUE(a.disagreements.empty());
        EXPECT_TRUE(a.warnings.empty());
        EXPECT_EQ(a.number, "2100-0418-0200051332");
        EXPECT_EQ(a.holder, "TITULAR DE PRUEBA");
        EXPECT_EQ(a.currency, "EUR");
        EXPECT_EQ(ToIsoDate(*a.from), "2024-03-01");
        EXPECT_EQ(ToIsoDate(*a.to), "2024-03-31");
        ASSERT_EQ(r.movements.size(), 2u);
        // Amounts are whole ten-thousandths with the debit negative: the record's 2550 hundredths
        // become -255000.
        EXPECT_EQ(r.movements[0].amount.value, -255000);
        EXPECT_EQ(r.movements[0].text, "RECIBO LUZ MARZO");
        // A movement's line is that of its 22 record, not of the 23 record that brings its text.
        EXPECT_EQ(r.movements[0].line, 2);
        EXPECT_EQ(ToIsoDate(r.movements[0].booked), "2024-03-05");
        // No 23 record: the common concept's name.
        EXPECT_EQ(r.movements[1].text, "NÓMINAS - SEGUROS SOCIALES");
        EXPECT_EQ(r.movements[1].amount.value, 1000000);
    }
}

TEST(Norma43, ShortRecordsCtrlZAndBlankTail)
{
    std::string text;
    // r is a copy, since its trailing blanks are cut off below. There is no 23 record here, so the
    // 88 record counts 4: one 11, two 22 and one 33.
    for (std::string r : { header11(), movement22("240305", '1', "00000000002550"),
             movement22("240306", '2', "00000000010000"),
             footer33("00001", "00000000002550", "00001", "00000000010000",
                 "2"
                 "00000000107450"),
             end88("000004") }) {
        while (!r.empty() && r.back() == ' ') {
            r.pop_back();
        }
        text += r + "\r\n";
    }
    // 0x1A is the end-of-file mark of old DOS programs. It must not be refused as a record or
    // counted as one: either would show as an exception or as a warning about the 88 record's
    // count.
    const Read r = readN43(text + "\x1A");
    EXPECT_EQ(r.movements.size(), 2u);
    EXPECT_TRUE(r.accounts[0].disagreements.empty());
    EXPECT_TRUE(r.accounts[0].warnings.empty());
}

TEST(Norma43, ChecksSayWhatDisagreesWithBothFigures)
{
    struct Case {
        std::string footer;
        std::string end;
        std::vector<std::string> disagreements;
        std::vector<std::string> warnings;
    };
    // Each case departs from the sound ending in one figure, so exactly one thing is said. The sum
    // of the balances uses the movements' own totals: with 25.51 in the 33 record, 1,000.00 +
    // 100.00 - 25.50 still meets 1,074.50, and only the debit total is reported. Without options
    // the messages group thousands, unlike those of the command.
    const Case cases[] = {
        { footer33("00002", "00000000002550", "00001", "00000000010000",
              "2"
              "00000000107450"),
            end88("000005"), { "line 5: the 33 record gives debits 2, the movements 1" }, {} },
        { footer33("00001", "00000000002551", "00001", "00000000010000",
              "2"
              "00000000107450"),
            end88("000005"),
            { "line 5: the 33 record gives a debit total of 25.51, the movements 25.50" }, {} },
        { footer33("00001", "00000000002550", "00001", "00000000010000",
              "2"
              "00000000107451"),
            end88("000005"),
            { "line 5: initial balance 1,000.00 + credits 100.00 - debits 25.50 = 1,074.50, the "
              "final balance is 1,074.51" },
            {} },
        // The 88 count is often wrong in sound files: a warning only.
        { footer33("00001", "00000000002550", "00001", "00000000010000",
              "2"
              "00000000107450"),
            end88("000009"), {}, { "line 6: the 88 record counts 9 records, the file holds 5" } },
        { footer33("00001", "00000000002550", "00001", "00000000010000",
              "2"
              "00000000107450"),
            "", {}, { "no 88 record ends the file" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.footer + c.end);
        std::string text = lines({ header11(), movement22("240305", '1', "00000000002550"),
            concept23("RECIBO LUZ MARZO"), movement22("240306", '2', "00000000010000"), c.footer });
        if (!c.end.empty()) {
            text += c.end + "\r\n";
        }
        const Read r = readN43(text);
        EXPECT_EQ(r.accounts[0].disagreements, c.disagreements);
        EXPECT_EQ(r.accounts[0].warnings, c.warnings);
    }
    // Cut short after a movement: no 33 record.
    const Read cut = readN43(lines({ header11(), movement22("240305", '1', "00000000002550") }));
    // Without the 33 record there are no totals to compare, so its absence is the one
    // disagreement. The reading itself does not fail, and the account can still be looked at.
    ASSERT_EQ(cut.accounts[0].disagreements.size(), 1u);
    EXPECT_EQ(cut.accounts[0].disagreements[0],
        "no 33 record closes the account ES91 2100 0418 4502 0005 1332: the statement is cut "
        "short");
}

TEST(Norma43, RefusesWhatIsNotNorma43WithItsLine)
{
    const std::string good = soundStatement();
    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string badAmount = movement22("240305", '1', "0000000000255X");
    const Case cases[] = {
        { lines({ header11(), badAmount }), "line 2: the amount '0000000000255X' is not a number" },
        { lines({ header11(), movement22("240231", '1', "00000000002550") }),
            "line 2: the operation day '240231' is not a date (YYMMDD; --day-first reads "
            "DDMMYY)" },
        { lines({ header11(), movement22("240305", '3', "00000000002550") }),
            "line 2: the movement's sign is '3'; it is 1 (debit) or 2 (credit)" },
        { lines({ header11(), "99" + std::string(78, ' ') }),
            "line 2: a record of type '99', which Norma 43 does not have" },
        { lines({ header11(), concept23("SIN MOVIMIENTO") }),
            "line 2: a 23 record with no 22 movement before it" },
        { lines({ movement22("240305", '1', "00000000002550") }),
            "line 1: a 22 record outside an account (no 11 record before it)" },
        { lines({ header11() + "X" }),
            "line 1: a record of 81 characters; Norma 43 records have 80" },
        // A line without end, as /dev/zero or a pipe of junk gives.
        { std::string(8 << 20, '\0'),
            "line 1: a line of more than 1024 bytes; this is not a statement of this format" },
        { good + good.substr(0, 80) + "\r\n",
            "line 7: a record after the 88 record that ends the file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            readN43(c.bytes);
            // Reached only when the reader accepts the bytes. Without it a case that no longer
            // throws would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const EStatementError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(Norma43, DayFirstDates)
{
    std::string text = soundStatement();
    for (const auto& [yymmdd, ddmmyy] :
        { std::pair { "240301", "010324" }, std::pair { "240331", "310324" },
            std::pair { "240305", "050324" }, std::pair { "240306", "060324" } }) {
        // The old and the new form are both six digits, so the record's columns stay where they
        // are. The loop ends because no new form contains the one it replaces.
        for (std::size_t at; (at = text.find(yymmdd)) != std::string::npos;) {
            text.replace(at, 6, ddmmyy);
        }
    }
    StatementOptions dayFirst;
    dayFirst.dayFirst = true;
    const Read r = readN43(text, dayFirst);
    EXPECT_EQ(ToIsoDate(r.movements[0].booked), "2024-03-05");
    EXPECT_EQ(ToIsoDate(*r.accounts[0].to), "2024-03-31");
    // Read as YYMMDD the same digits are other days.
    EXPECT_EQ(ToIsoDate(readN43(text).movements[0].booked), "2005-03-24");
}

TEST(Norma43, ConceptTextsInEachEncoding)
{
    struct Case {
        std::string bytes; ///< "PEÑA CAFÉ" as each encoding writes it
        StatementOptions::Encoding asked;
    };
    // Each literal is split before the A, because A is a hex digit and would be taken into the
    // escape. Ñ is C3 91 in UTF-8, D1 in Latin-1 and A5 in code page 850. With Auto the bytes
    // alone must tell which one it is; the last two cases name the encoding.
    const Case cases[] = {
        { "PE\xC3\x91"
          "A CAF\xC3\x89",
            StatementOptions::Encoding::Auto },
        { "PE\xD1"
          "A CAF\xC9",
            StatementOptions::Encoding::Auto },
        { "PE\xA5"
          "A CAF\x90",
            StatementOptions::Encoding::Auto },
        { "PE\xA5"
          "A CAF\x90",
            StatementOptions::Encoding::Cp850 },
        { "PE\xD1"
          "A CAF\xC9",
            StatementOptions::Encoding::Latin1 },
    };
    for (const Case& c : cases) {
        StatementOptions o;
        o.encoding = c.asked;
        const Read r = readN43(
            lines({ header11(), movement22("240305", '1', "00000000002550"), concept23(c.bytes),
                footer33("00001", "00000000002550", "00000", "00000000000000",
                    "2"
                    "00000000097450") }),
            o);
        EXPECT_EQ(r.movements.at(0).text, "PEÑA CAFÉ");
    }
}

} // namespace

namespace {

// A camt.053 document around the given entries, opening 100.00 and closing
// `closing`.
std::string camt(const std::string& entries, const std::string& closing = "100.00",
    const std::string& declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)")
{
    return declaration + R"(
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt><Stmt>
<Acct><Id><IBAN>ES9121000418450200051332</IBAN></Id><Ccy>EUR</Ccy></Acct>
<Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">100.00</Amt><CdtDbtInd>CRDT</CdtDbtInd></Bal>
<Bal><Tp><CdOrPrtry><Cd>CLBD</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">)"
        + closing + R"(</Amt><CdtDbtInd>CRDT</CdtDbtInd></Bal>
)" + entries
        + "</Stmt></BkToCstmrStmt></Document>\n";
}

std::string ntry(const std::string& amount, const std::string& sign, const std::string& inside,
    const std::string& status = "BOOK")
{
    // Every entry is in EUR, booked on 2024-03-05, and takes one line. What a test passes as
    // inside comes after the booking day, where texts and details belong.
    return "<Ntry><Amt Ccy=\"EUR\">" + amount + "</Amt><CdtDbtInd>" + sign + "</CdtDbtInd><Sts>"
        + status + "</Sts><BookgDt><Dt>2024-03-05</Dt></BookgDt>" + inside + "</Ntry>\n";
}

Read readCamt(const std::string& bytes)
{
    return readWith(ReadCamt053, StatementInput::FromBytes(bytes));
}

TEST(Camt053, TextIsRemittanceElseCounterpartyElseAdditionalInformation)
{
    // NtryDtls and TxDtls are left open here, so that an entry can add its remittance text before
    // closing them.
    const std::string parties = "<NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Pagador SL</Nm></Dbtr>"
                                "<Cdtr><Nm>Cobrador SA</Nm></Cdtr></RltdPties>";
    const Read r
        = readCamt(camt(ntry("1.00", "CRDT",
                            "<AddtlNtryInf>Info</AddtlNtryInf>" + parties
                                + "<RmtInf><Ustrd>Factura   "
                                  "7</Ustrd><Ustrd>marzo</Ustrd></RmtInf></TxDtls></NtryDtls>")
                + ntry("2.00", "CRDT",
                    "<AddtlNtryInf>Info</AddtlNtryInf>" + parties + "</TxDtls></NtryDtls>")
                + ntry("3.00", "DBIT",
                    "<AddtlNtryInf>Info</AddtlNtryInf>" + parties + "</TxDtls></NtryDtls>")
                + ntry("4.00", "DBIT", "<AddtlNtryInf> Solo   info </AddtlNtryInf>")
                // Not booked yet: no movement.
                + ntry("5.00", "DBIT", "", "PDNG"),
            "96.00"));
    // Four of the five entries are movements. The pending 5.00 is left out of the sum as well:
    // 100.00 + 1.00 + 2.00 - 3.00 - 4.00 = 96.00, the closing balance given above.
    ASSERT_EQ(r.movements.size(), 4u);
    EXPECT_EQ(r.movements[0].text, "Factura 7 marzo");
    // Both parties are in the entry, and the sign chooses between them: money received is named
    // after the debtor, money paid after the creditor. Runs of blanks become one, and several
    // remittance lines are joined by a blank.
    EXPECT_EQ(r.movements[1].text, "Pagador SL");
    EXPECT_EQ(r.movements[2].text, "Cobrador SA");
    EXPECT_EQ(r.movements[3].text, "Solo info");
    EXPECT_EQ(r.movements[3].amount.value, -40000);
    EXPECT_TRUE(r.accounts[0].disagreements.empty());
}

TEST(Camt053, BalancesMustAgreeWithTheEntries)
{
    // One hundredth of difference is enough, as the check allows no tolerance. The message gives
    // the line of the closing balance, not that of an entry.
    const Read r = readCamt(camt(ntry("0.01", "DBIT", ""), "100.00"));
    ASSERT_EQ(r.accounts[0].disagreements.size(), 1u);
    EXPECT_EQ(r.accounts[0].disagreements[0],
        "line 5: opening balance 100.00 + credits 0.00 - debits 0.01 = 99.99, the closing "
        "balance (CLBD) is 100.00");
}

TEST(Camt053, EncodingOfTheDeclaration)
{
    // The byte F1 is ñ in ISO-8859-1 and not valid UTF-8 before an a, so the declaration has to be
    // followed. The literal is split because the a would otherwise belong to the hex escape.
    const Read r = readCamt(camt(ntry("1.00", "CRDT",
                                     "<AddtlNtryInf>Pe\xF1"
                                     "a</AddtlNtryInf>"),
        "101.00", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"));
    EXPECT_EQ(r.movements.at(0).text, "Peña");
}

TEST(Camt053, RefusesWithTheLine)
{
    struct Case {
        std::string bytes;
        std::string message;
    };
    const std::string huge = std::string(2 << 20, 'x');
    const Case cases[] = {
        { camt(ntry("1.00001", "CRDT", "")),
            "line 6: the entry's amount: '1.00001' has more decimals than an amount keeps (four)" },
        { camt(ntry("1,00", "CRDT", "")), "line 6: the entry's amount: '1,00' is not an amount" },
        { camt(ntry("1.00", "CRDX", "")),
            "line 6: the entry's amount: CdtDbtInd is 'CRDX'; it is CRDT or DBIT" },
        { camt("<Ntry><Amt>1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd></Ntry>"),
            "line 6: the entry's booking day '' is not a date (YYYY-MM-DD)" },
        { camt("<Ntry><Amt>1.00</Ntry>"),
            "line 6: not well-formed XML: Opening and ending tag mismatch." },
        { camt("").substr(0, 200), "line 4: the XML ends before its last element is closed" },
        { "<?xml version=\"1.0\"?><Document><Other/></Document>",
            "is XML but not a camt.053 statement (no BkToCstmrStmt)" },
        { camt("<AddtlStmtInf>" + huge + "</AddtlStmtInf>"),
            "line 6: an XML element or text of more than 1 MB; no statement holds one" },
        { std::string(1 << 20, '\0'), "line 1: not well-formed XML: Start tag expected." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            readCamt(c.bytes);
            ADD_FAILURE() << "read";
        } catch (const EStatementError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

} // namespace

namespace {

TEST(Norma43, PeriodsOfOneAccountAreOneAccountEachChecked)
{
    // March, then April from March's final balance; April's 33 record
    // counts one credit too many.
    const std::string text = lines({ header11(), movement22("240305", '1', "00000000002550"),
        footer33("00001", "00000000002550", "00000", "00000000000000",
            "2"
            "00000000097450"),
        header11("240401",
            "2"
            "00000000097450"),
        movement22("240402", '2', "00000000000050"),
        footer33("00000", "00000000000000", "00002", "00000000000050",
            "2"
            "00000000097500"),
        end88("000006") });
    const Read r = readN43(text);
    ASSERT_EQ(r.accounts.size(), 1u);
    EXPECT_EQ(r.movements.size(), 2u);
    // The joined account begins with its first period and closes with the last one's balance,
    // 975.00 or 9750000 ten-thousandths.
    EXPECT_EQ(ToIsoDate(*r.accounts[0].from), "2024-03-01");
    EXPECT_EQ(r.accounts[0].closing->value, 9750000);
    EXPECT_EQ(r.accounts[0].disagreements,
        std::vector<std::string> { "line 6: the 33 record gives credits 2, the movements 1" });
}

} // namespace

namespace {

// Sets dateOrder, the option QIF dates are read by. The Norma 43 tests set another field, the flag
// dayFirst, for its six-digit dates.
StatementOptions dayFirst()
{
    StatementOptions o;
    o.dateOrder = StatementOptions::DateOrder::Dmy;
    return o;
}

// None of these files gives an account number, which shows as the name in parentheses.
// Descriptions are not compared, because sameText is false for all three.
INSTANTIATE_TEST_SUITE_P(Qif, StatementFixtures,
    ::testing::Values(
        // 29/12/10 is a day first and year first, so the order is told;
        // only month first makes 12/29/10 a day.
        FixtureCase { "qif/jemmyw_3_records_ddmmyy.qif", ReadQif, false, { "(no account number)" },
            0, dayFirst() },
        FixtureCase {
            "qif/jemmyw_3_records_mmddyy.qif", ReadQif, false, { "(no account number)" }, 0 },
        // Lists, splits with a date of their own, an investment left out.
        FixtureCase { "qif/quiffen_test.qif", ReadQif, false, { "(no account number)" }, 0 }),
    fixtureCaseName);

// Left out, the order is not given and the reader has to find it in the file's dates or refuse.
Read readQif(const std::string& bytes, StatementOptions::DateOrder order = {})
{
    StatementOptions o;
    o.dateOrder = order;
    return readWith(ReadQif, StatementInput::FromBytes(bytes), o);
}

TEST(Qif, DateOrderFromTheFileOrAsked)
{
    using Order = StatementOptions::DateOrder;
    // A year of four digits at the end rules out year first, so two readings remain and the
    // refusal names just those. The second date has an apostrophe before a two-digit year and is
    // read too: 05/06'24 month first is 6 May 2024.
    const std::string ambiguous = "!Type:Bank\nD03/04/2024\nT-1.00\n^\nD05/06'24\nT2.00\n^\n";
    try {
        readQif(ambiguous);
        ADD_FAILURE() << "read";
    } catch (const EStatementError& e) {
        EXPECT_STREQ(e.what(),
            "line 2: its dates are days in more than one order: '03/04/2024' is 2024-04-03 as dmy "
            "and 2024-03-04 as mdy; say which with --date-order dmy or --date-order mdy");
    }
    EXPECT_EQ(ToIsoDate(readQif(ambiguous, Order::Dmy).movements[0].booked), "2024-04-03");
    EXPECT_EQ(ToIsoDate(readQif(ambiguous, Order::Mdy).movements[1].booked), "2024-05-06");
    // Day and month alike everywhere: either order gives the same days.
    EXPECT_EQ(
        ToIsoDate(readQif("!Type:Bank\nD04/04/2024\nT1\n^\n").movements[0].booked), "2024-04-04");
    // A date that starts with a four-digit year needs no question about its order.
    EXPECT_EQ(
        ToIsoDate(readQif("!Type:CCard\nD2024-02-29\nT1\n^\n").movements[0].booked), "2024-02-29");
}

TEST(Qif, AmountsTextsAndAccounts)
{
    // Day 31 in the second place settles month first for the whole file. Each amount tells its own
    // mark, so -1,234.56 and 1.234,5 stand side by side. The first account's name is UTF-8 while
    // the last memo has single bytes F1 and FA, and both come out right. The amount may stand
    // under T or U.
    const Read r = readQif("!Account\nNCuenta nómina\nTBank\n^\n!Type:Bank\n"
                           "D1/31/2024\nT-1,234.56\nPSuper  mercado\nMcompra\n^\n"
                           "D1/30/2024\nU1.234,5\nPNómina\n^\n"
                           "!Account\nNTarjeta\n^\n!Type:CCard\nD1/29/2024\nT-0.5\nM\xF1"
                           "and\xFA\n^\n");
    ASSERT_EQ(r.movements.size(), 3u);
    EXPECT_EQ(r.movements[0].amount.value, -12345600);
    // Payee and memo are joined by a blank, and the double blank inside the payee becomes one.
    EXPECT_EQ(r.movements[0].text, "Super mercado compra");
    EXPECT_EQ(r.movements[1].amount.value, 12345000);
    EXPECT_EQ(r.movements[2].text, "ñandú");
    ASSERT_EQ(r.accounts.size(), 2u);
    EXPECT_EQ(r.accounts[0].Name(), "Cuenta nómina");
    EXPECT_EQ(r.accounts[1].Name(), "Tarjeta");
}

TEST(Qif, AThousandReadsInTheDecimalsOfItsFile)
{
    struct Case {
        const char* amounts[2];
        std::int64_t first; ///< ten-thousandths
    };
    // One mark followed by three digits may be a thousand or a decimal, and the second amount
    // decides. Beside -12,5 the comma is the decimal mark, so -1.234 is -1234 or -12340000
    // ten-thousandths. Beside -12.5 it is -1.234 or -12340. In -1.234.567 the repeated point can
    // only group thousands, so that amount needs no help.
    const Case cases[] = {
        { { "-1.234", "-1.234,00" }, -12340000 },
        { { "-1.234", "-12,5" }, -12340000 },
        { { "-1.234", "-1,234.00" }, -12340 },
        { { "-1.234", "-12.5" }, -12340 },
        { { "-1,234", "-12,5" }, -12340 },
        { { "-1,234", "-12.50" }, -12340000 },
        { { "-1.234.567", "-1234" }, -12345670000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amounts[1]);
        const Read r = readQif(std::string("!Type:Bank\nD25/01/2024\nT") + c.amounts[0]
            + "\n^\nD26/01/2024\nT" + c.amounts[1] + "\n^\n");
        ASSERT_EQ(r.movements.size(), 2u);
        EXPECT_EQ(r.movements[0].amount.value, c.first);
    }
}

TEST(Qif, RefusesWithTheLine)
{
    struct Case {
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        { "!Type:Bank\nD13/2/2024\nT1.23456\n^\n",
            "line 3: the amount: '1.23456' has more decimals than an amount keeps (four)" },
        { "!Type:Bank\nD13/2/2024\n^\n", "line 2: a record without an amount (T)" },
        { "!Type:Bank\nD13/13/2024\nT1\n^\n",
            "line 2: a date that is no day in any order (dmy, mdy, ymd)" },
        { "!Type:Bank\nD13/2/2024\nT1\n",
            "line 2: the last record has no end (^): the file is cut short" },
        { "!Type:Bank\nD13/2/2024\n" + std::string(2 << 20, 'M'),
            "line 3: a line of more than 65536 bytes; this is not a statement of this format" },
        { "!Type:Bank\n" +
                [] {
                    std::string many;
                    for (int i = 0; i < 20; ++i) {
                        many += "M" + std::string(60000, 'x') + "\n";
                    }
                    return many;
                }(),
            "line 19: a record of more than 1 MB; no QIF file holds one" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            readQif(c.bytes);
            ADD_FAILURE() << "read";
        } catch (const EStatementError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(StatementFormats, ToldByContent)
{
    struct Case {
        std::string head;
        StatementFormat format;
    };
    // Only the beginning of a file is given, so an unfinished document must do. A byte order mark
    // before the XML and a comment line before the QIF header do not hide the format. Semicolons
    // alone do not make a bank's CSV, as Nota;Texto shows, nor does a leading 11 make a Norma 43
    // header.
    const Case cases[] = {
        { soundStatement(), StatementFormat::Norma43 },
        { camt(""), StatementFormat::Camt053 },
        { "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<Document><BkToCstmrStmt>",
            StatementFormat::Camt053 },
        { "# exported\n!Type:Bank\nD1/1/24\n", StatementFormat::Qif },
        { "!Account\nNCuenta\n", StatementFormat::Qif },
        { "Fecha;Concepto;Importe\n", StatementFormat::BankCsv },
        { "Nota;Texto\n1;2\n", StatementFormat::Unknown },
        { "11 no es una cabecera", StatementFormat::Unknown },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectStatementFormat(c.head), c.format) << c.head.substr(0, 40);
    }
}

} // namespace

namespace {

// An account's name joins the parts the file gives, bank first, with slashes. For two of the files
// the description column is not what the reader makes its text from, so only days and amounts are
// compared there.
INSTANTIATE_TEST_SUITE_P(Ofx, StatementFixtures,
    ::testing::Values(
        // Version 1 with indented tags, its leaves unclosed.
        FixtureCase { "ofx/asgrim_ofxdata-cmfr.ofx", ReadOfx, true, { "XXXX/XXXX/XXXXXXXXXX" }, 0 },
        // The whole body on a few lines.
        FixtureCase { "ofx/ofxparse_bank_medium.ofx", ReadOfx, false,
            { "160000100/00/12300 000012345678" }, 0 },
        FixtureCase { "ofx/ofxparse_checking.ofx", ReadOfx, false, { "5472369148/1452687~7" }, 0 }),
    fixtureCaseName);

Read readOfx(const std::string& bytes)
{
    return readWith(ReadOfx, StatementInput::FromBytes(bytes));
}

const char* const kOfx1Header = "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nENCODING:USASCII\n"
                                "CHARSET:1252\n\n";

TEST(Ofx, BothVersionsGiveTheSameMovements)
{
    // Several differences must not show in the result: leaves without end tags, a time and zone
    // after the day, a decimal comma, and the byte E9 for é.
    const std::string sgml = std::string(kOfx1Header)
        + "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><BANKID>2100"
          "<ACCTID>0200051332</"
          "BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240305120000.000[+1:CET]"
          "<TRNAMT>-25,50<NAME>Caf\xE9 &amp; t\xE9<MEMO>Caf\xE9 &amp; t\xE9 en la plaza</STMTTRN>"
          "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<?OFX OFXHEADER="200" VERSION="211"?>
<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR</CURDEF><BANKACCTFROM><BANKID>2100</BANKID>
<ACCTID>0200051332</ACCTID></BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240305</DTPOSTED>
<TRNAMT>-25.50</TRNAMT><PAYEE><NAME>Café &amp; té</NAME></PAYEE><MEMO>Café &amp; té en la plaza</MEMO></STMTTRN>
</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>
)";
    for (const std::string& bytes : { sgml, xml }) {
        const Read r = readOfx(bytes);
        ASSERT_EQ(r.movements.size(), 1u);
        EXPECT_EQ(ToIsoDate(r.movements[0].booked), "2024-03-05");
        EXPECT_EQ(r.movements[0].amount.value, -255000);
        // The memo begins with the whole name, so the name is not written twice. In the XML form
        // the name sits inside PAYEE and is found there as well.
        EXPECT_EQ(r.movements[0].text, "Café & té en la plaza");
        EXPECT_EQ(r.accounts[0].Name(), "2100/0200051332");
        EXPECT_EQ(r.accounts[0].currency, "EUR");
    }
}

TEST(Ofx, AnEmptyElementWithoutEndTagHoldsNothingThatFollows)
{
    // Two accounts whose BRANCHID is empty, each with an empty DTUSER before
    // its amount and an empty NAME before its memo.
    auto statement = [](const char* account, const char* amount, const char* memo) {
        // In version 1 a leaf may lack its end tag, so an empty one is followed at once by the
        // next tag. If BRANCHID were taken as holding what follows, ACCTID would be lost inside
        // it, as would TRNAMT inside DTUSER and MEMO inside NAME.
        return std::string("<STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><BANKID>2100<BRANCHID>\n"
                           "<ACCTID>")
            + account + "</BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240305<DTUSER>\n<TRNAMT>"
            + amount + "<NAME>\n<MEMO>" + memo
            + "</STMTTRN></BANKTRANLIST><LEDGERBAL><BALAMT>0<DTASOF>20240331</LEDGERBAL>"
              "</STMTRS></STMTTRNRS>";
    };
    const Read r = readOfx(std::string(kOfx1Header) + "<OFX><BANKMSGSRSV1>"
        + statement("111", "-25.50", "Cafe") + statement("222", "-999.00", "Traspaso")
        + "</BANKMSGSRSV1></OFX>");
    // Two accounts with their own names and movements show that nothing from the first statement
    // reaches into the second.
    ASSERT_EQ(r.accounts.size(), 2u);
    EXPECT_EQ(r.accounts[0].Name(), "2100/111");
    EXPECT_EQ(r.accounts[1].Name(), "2100/222");
    ASSERT_EQ(r.movements.size(), 2u);
    EXPECT_EQ(r.movements[0].amount.value, -255000);
    EXPECT_EQ(r.movements[0].text, "Cafe");
    EXPECT_EQ(r.movements[1].amount.value, -9990000);
    EXPECT_EQ(r.movements[1].text, "Traspaso");
}

TEST(Ofx, ToldByContent)
{
    // The header lines of version 1 are enough without any body. Version 2 also starts as XML, and
    // its OFX instruction is what sets it apart from camt.
    EXPECT_EQ(DetectStatementFormat(kOfx1Header), StatementFormat::Ofx);
    EXPECT_EQ(DetectStatementFormat("<?xml version=\"1.0\"?>\n<?OFX OFXHEADER=\"200\"?><OFX>"),
        StatementFormat::Ofx);
}

TEST(Ofx, RefusesWithTheLine)
{
    const std::string body = "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n<STMTTRN>";
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The bounds are passed on purpose: a tag of 300 characters against 256 and a text of 2 MB
    // against 1 MB. A file without any statement has no line to blame, so that message gives none.
    const Case cases[] = {
        { kOfx1Header + body + "<DTPOSTED>2024<TRNAMT>1</STMTTRN>",
            "line 8: the transaction's DTPOSTED '2024' is not a date (YYYYMMDD...)" },
        { kOfx1Header + body + "<DTPOSTED>20240101<TRNAMT>1.00001</STMTTRN>",
            "line 8: the transaction's TRNAMT: '1.00001' has more decimals than an amount keeps "
            "(four)" },
        { kOfx1Header + body + "<DTPOSTED>20240101</STMTTRN>",
            "line 8: a transaction without TRNAMT" },
        { kOfx1Header + body + "<" + std::string(300, 'A'),
            "line 8: a tag of more than 256 characters; this is not OFX" },
        { kOfx1Header + body + "<MEMO>" + std::string(2 << 20, 'x'),
            "line 8: a text of more than 1 MB; no OFX statement holds one" },
        { kOfx1Header + body + "<DTPOSTED", "line 8: the file ends inside a tag: it is cut short" },
        { kOfx1Header + std::string("<OFX></OFX>"),
            "holds no bank or credit-card statement (no STMTRS)" },
        { "Esto no es OFX\n", "line 1: 'Esto no es OFX' is not an OFX header line" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            readOfx(c.bytes);
            ADD_FAILURE() << "read";
        } catch (const EStatementError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

} // namespace

namespace {

Read readCsv(const std::string& bytes, const StatementOptions::BankCsv& csv)
{
    StatementOptions o;
    o.csv = csv;
    return readWith(ReadBankCsv, StatementInput::FromBytes(bytes), o);
}

TEST(BankCsv, ColumnsByNameOrNumber)
{
    // A Spanish bank's export: two lines before the header, ';', decimal
    // comma, separate debit and credit columns, a quoted concept.
    const std::string bytes = "Movimientos de la cuenta\nES91 2100 0418 4502 0005 1332\n"
                              "Fecha;Concepto;Más datos;Cargo;Abono\n"
                              "05/03/2024;\"RECIBO; LUZ\";marzo;25,50;\n"
                              "6/3/2024;N\xD3MINA;;;1.234,56\n";
    StatementOptions::BankCsv byName;
    byName.date = "Fecha";
    // Several concept columns are joined by blanks in the order given, hence RECIBO; LUZ marzo. An
    // empty one adds nothing, as NÓMINA shows.
    byName.concepts = { "Concepto", "Más datos" };
    byName.debit = "Cargo";
    byName.credit = "Abono";
    byName.decimalComma = true;
    byName.skip = 2;
    const Read r = readCsv(bytes, byName);
    ASSERT_EQ(r.movements.size(), 2u);
    EXPECT_EQ(ToIsoDate(r.movements[0].booked), "2024-03-05");
    EXPECT_EQ(r.movements[0].amount.value, -255000);
    EXPECT_EQ(r.movements[0].text, "RECIBO; LUZ marzo");
    EXPECT_EQ(r.movements[0].line, 4);
    EXPECT_EQ(r.movements[1].amount.value, 12345600);
    EXPECT_EQ(r.movements[1].text, "NÓMINA");
    ASSERT_GE(r.accounts[0].layout.size(), 2u);
    EXPECT_EQ(r.accounts[0].layout[0],
        "columns: Fecha <- column 1 'Fecha', Concepto <- column 2 'Concepto', Concepto <- column "
        "3 'Más datos', Debe <- column 4 'Cargo', Haber <- column 5 'Abono'; delimiter ';', dates "
        "dd/mm/yyyy, decimal comma");
    EXPECT_EQ(r.accounts[0].layout[1], "line 4: [05/03/2024] [RECIBO; LUZ] [marzo] [25,50] []");

    // The unused column written as 0,00; a charge written with a minus; a
    // credit taken back (a minus among the credits) is a charge.
    const Read z = readCsv("Fecha;Concepto;Más datos;Cargo;Abono\n"
                           "07/03/2024;GAS;;12,00;0,00\n"
                           "08/03/2024;BIZUM;;0,00;30,00\n"
                           "09/03/2024;AGUA;;-8,10;\n"
                           "10/03/2024;ANULADO;;;-30,00\n",
        [&] {
            // A copy of the same columns for a text whose header is its first line.
            StatementOptions::BankCsv o = byName;
            o.skip = 0;
            return o;
        }());
    ASSERT_EQ(z.movements.size(), 4u);
    // A charge is negative whether the Cargo column writes 12,00 or -8,10, so the sign is not
    // simply turned round. In the Abono column the sign counts: 30,00 is a credit and -30,00 a
    // charge. A 0,00 in the other column is treated like an empty one.
    EXPECT_EQ(z.movements[0].amount.value, -120000);
    EXPECT_EQ(z.movements[1].amount.value, 300000);
    EXPECT_EQ(z.movements[2].amount.value, -81000);
    EXPECT_EQ(z.movements[3].amount.value, -300000);

    // No header: every row is data, the columns by number; a signed amount
    // and a line break inside quotes.
    StatementOptions::BankCsv byNumber;
    // With every column given by number no header is expected, and the first row already is a
    // movement. The delimiter is not given either, so the comma has to be told from the text.
    byNumber.date = "1";
    byNumber.concepts = { "3" };
    byNumber.amount = "2";
    byNumber.dateFormat = "yyyy-mm-dd";
    const Read n
        = readCsv("2024-03-05,\"-1,234.50\",x\n2024-03-06,\"7\",\"dos\nlíneas\"\n", byNumber);
    ASSERT_EQ(n.movements.size(), 2u);
    // The quotes keep the comma of -1,234.50 from splitting the field, and without decimalComma it
    // groups thousands: -12345000 ten-thousandths.
    EXPECT_EQ(n.movements[0].amount.value, -12345000);
    EXPECT_EQ(n.movements[1].text, "dos líneas");
}

TEST(BankCsv, RefusesWithTheLine)
{
    StatementOptions::BankCsv o;
    o.date = "Fecha";
    o.concepts = { "Concepto" };
    o.amount = "Importe";
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The columns are named but the decimal comma is not, so 1,5 is refused instead of being
    // guessed, and the message names the option that reads it. A quote left open is reported on
    // the line where it opens. The long line has 2 MB against a bound of 1048576 bytes.
    const Case cases[] = {
        { "Fecha;Texto;Importe\n",
            "line 1: --concept Concepto: the header has no such column (it "
            "has 'Fecha', 'Texto', 'Importe')" },
        { "Fecha;Concepto;Importe\n31/02/2024;x;1\n",
            "line 2: '31/02/2024' is not a date in the form dd/mm/yyyy" },
        { "Fecha;Concepto;Importe\n01/02/2024;x;1,5\n",
            "line 2: the amount: '1,5' is not an amount (--decimal-comma reads 1.234,56)" },
        { "Fecha;Concepto;Importe\n01/02/2024;x\n",
            "line 2: the row has no column 3 (the amount)" },
        { "Fecha;Concepto;Importe\n01/02/2024;\"x;1\n", "line 2: a quoted field is never closed" },
        { "Fecha;Concepto;Importe\n" + std::string(2 << 20, 'x'),
            "line 2: a line of more than 1048576 bytes; this is not a statement of this format" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            readCsv(c.bytes, o);
            ADD_FAILURE() << "read";
        } catch (const EStatementError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

} // namespace

namespace {

// What a reading refuses, or "(read)" when it reads.
std::string refusalOf(const std::function<void()>& read)
{
    try {
        // Only EStatementError counts as a refusal. Any other exception passes through and fails
        // the test that called.
        read();
    } catch (const EStatementError& e) {
        return e.what();
    }
    return "(read)";
}

TEST(StatementTotals, ATotalThatCannotBeReadIsACheckThatFailed)
{
    struct Case {
        const char* what;
        Reader reader;
        std::string bytes;
        std::string disagreement;
    };
    const std::string ofxBody = std::string(kOfx1Header)
        + "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><ACCTID>1"
          "</BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240305<TRNAMT>-1.00</STMTTRN>"
          "</BANKTRANLIST>\n";
    const Case cases[] = {
        { "a 33 record whose final balance has the sign 0", ReadNorma43,
            lines({ header11(), movement22("240305", '1', "00000000002550"),
                footer33("00001", "00000000002550", "00000", "00000000000000",
                    "0"
                    "00000000097450"),
                end88("000004") }),
            "line 3: the 33 record cannot be read, so its totals are not checked: the sign of "
            "the final balance is '0'; it is 1 (debit) or 2 (credit)" },
        { "a 33 record whose debit count is blank", ReadNorma43,
            lines({ header11(), movement22("240305", '1', "00000000002550"),
                footer33("     ", "00000000002550", "00000", "00000000000000",
                    "2"
                    "00000000097450"),
                end88("000004") }),
            "line 3: the 33 record cannot be read, so its totals are not checked: the number of "
            "debits '     ' is not a number" },
        { "an OFX 1 LEDGERBAL with an empty BALAMT", ReadOfx,
            ofxBody
                + "<LEDGERBAL><BALAMT>\n<DTASOF>20240331</LEDGERBAL></STMTRS></STMTTRNRS>"
                  "</BANKMSGSRSV1></OFX>",
            "line 8: the ledger balance (LEDGERBAL) cannot be read: '' is not an amount" },
        { "an OFX 2 LEDGERBAL whose BALAMT is a word", ReadOfx,
            "<?xml version=\"1.0\"?>\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR</CURDEF>"
            "<BANKACCTFROM><ACCTID>1</ACCTID></BANKACCTFROM><BANKTRANLIST><STMTTRN>"
            "<DTPOSTED>20240305</DTPOSTED><TRNAMT>-1.00</TRNAMT></STMTTRN></BANKTRANLIST>\n"
            "<LEDGERBAL><BALAMT>N/A</BALAMT></LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1>"
            "</OFX>\n",
            "line 3: the ledger balance (LEDGERBAL) cannot be read: 'N/A' is not an amount" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = readWith(c.reader, StatementInput::FromBytes(c.bytes));
        // The movement is still delivered and nothing is thrown; the unreadable total is the
        // account's one disagreement. The choice is left to the caller, and the import command
        // refuses such a file unless totals are ignored.
        EXPECT_EQ(r.movements.size(), 1u);
        ASSERT_EQ(r.accounts.size(), 1u);
        EXPECT_EQ(r.accounts[0].disagreements, std::vector<std::string> { c.disagreement });
    }
}

TEST(Ofx, ATransactionWhoseEndNeverComesIsRefusedWithItsLine)
{
    const std::string start = std::string(kOfx1Header)
        + "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><ACCTID>1"
          "</BANKACCTFROM><BANKTRANLIST>\n<STMTTRN><DTPOSTED>20240305<TRNAMT>-1.00\n";
    const std::string second = "<STMTTRN><DTPOSTED>20240306<TRNAMT>-2.00</STMTTRN>\n";
    const std::string end = "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    // The missing end shows in three ways, and the line named is that of the transaction that was
    // left open, 8, not the place where this was noticed. Leaf tags may go without an end in
    // version 1, but a transaction may not.
    for (const std::string& bytes : {
             std::string(start).append(second).append(end), // the next one begins
             start + end, // the list ends
             start, // the file ends
         }) {
        EXPECT_EQ(refusalOf([&] { readOfx(bytes); }),
            "line 8: a transaction (STMTTRN) whose end </STMTTRN> never comes");
    }
}

TEST(Ofx, CharacterReferencesAreTheirCharacters)
{
    const Read r = readOfx(std::string(kOfx1Header)
        + "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><ACCTID>1"
          "</BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240305<TRNAMT>-1.00"
          "<NAME>CAF&#201; &#xe9;t&#xE9;&#8364 &amp;#233; &#0; &#x110000;</STMTTRN>"
          "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>");
    ASSERT_EQ(r.movements.size(), 1u);
    // References work in decimal and in hex of either case, and 8364 gives € even without its
    // semicolon. &amp;#233; is decoded once only and stays as the text &#233;. Zero and 110000
    // hex, which is past the last Unicode character, are kept as written.
    EXPECT_EQ(r.movements[0].text, "CAFÉ été€ &#233; &#0; &#x110000;");
}

TEST(Ofx, AnXmlHeaderOverUnclosedTagsIsReadAsVersionOne)
{
    const std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                              "<?OFX OFXHEADER=\"200\" VERSION=\"211\" SECURITY=\"NONE\"?>\n"
                              "<OFX>\n<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0\n<SEVERITY>INFO\n"
                              "</STATUS><LANGUAGE>SPA</SONRS></SIGNONMSGSRSV1>\n"
                              "<BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR\n"
                              "<BANKACCTFROM><BANKID>2100<ACCTID>0200051332</BANKACCTFROM>\n"
                              "<BANKTRANLIST>\n<STMTTRN><DTPOSTED>20240305<TRNAMT>-25.50\n"
                              "<NAME>Café &amp; té</STMTTRN>\n<STMTTRN><DTPOSTED>20240306\n"
                              "<TRNAMT>100.00<NAME>Nómina</STMTTRN>\n</BANKTRANLIST>\n"
                              "<LEDGERBAL><BALAMT>1074.50<DTASOF>20240331</LEDGERBAL>\n"
                              "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    const Read r = readOfx(bytes);
    ASSERT_EQ(r.movements.size(), 2u);
    EXPECT_EQ(r.movements[0].line, 10);
    EXPECT_EQ(ToIsoDate(r.movements[0].booked), "2024-03-05");
    EXPECT_EQ(r.movements[0].amount.value, -255000);
    EXPECT_EQ(r.movements[0].text, "Café & té");
    EXPECT_EQ(r.movements[1].text, "Nómina");
    ASSERT_EQ(r.accounts.size(), 1u);
    EXPECT_EQ(r.accounts[0].Name(), "2100/0200051332");
    EXPECT_EQ(r.accounts[0].closing->value, 10745000);
    // Its transactions are held to their ends like version 1's.
    std::string cut = bytes;
    // Removes the ten characters of the first end tag, so the second transaction begins while the
    // first is still open.
    cut.erase(cut.find("</STMTTRN>"), 10);
    EXPECT_EQ(refusalOf([&] { readOfx(cut); }),
        "line 10: a transaction (STMTTRN) whose end </STMTTRN> never comes");
}

TEST(StatementText, BytesThatAreUtf8AreReadAsUtf8WhateverTheFileDeclares)
{
    using E = StatementOptions::Encoding;
    struct Case {
        std::string sample;
        E asked;
        std::optional<E> declared;
        E encoding;
        bool noted;
    };
    // Split before the D, which is a hex digit and would otherwise be read as part of the escape.
    const std::string utf8 = "CR\xC3\x89"
                             "DITO";
    const std::string latin1 = "CR\xC9"
                               "DITO";
    // The order of the rules shows here. An encoding that was asked for wins over everything. Next
    // comes text that is UTF-8 by its bytes, then the declared encoding, and last the fallback
    // given in the call, Cp850. Plain ASCII proves nothing, so CREDITO keeps the declared Latin1.
    // The sample cut after two of the three bytes of € still counts as UTF-8.
    const Case cases[] = {
        { utf8, E::Auto, E::Windows1252, E::Utf8, true },
        { utf8, E::Auto, E::Utf8, E::Utf8, false },
        { utf8, E::Auto, std::nullopt, E::Utf8, false },
        // Cut inside its last character: still UTF-8.
        { utf8 + " \xE2\x82", E::Auto, E::Latin1, E::Utf8, true },
        { latin1, E::Auto, E::Utf8, E::Utf8, false },
        { latin1, E::Auto, E::Latin1, E::Latin1, false },
        { latin1, E::Auto, std::nullopt, E::Cp850, false },
        { "CREDITO", E::Auto, E::Latin1, E::Latin1, false },
        { utf8, E::Windows1252, E::Utf8, E::Windows1252, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const TextEncoding t
            = ChooseTextEncoding(c.sample, c.asked, c.declared, "CHARSET:1252", E::Cp850);
        EXPECT_EQ(t.encoding, c.encoding);
        // There is a note only when the bytes overrule a declaration. When the declaration is
        // followed, is absent or is set aside by what was asked, the note is empty.
        EXPECT_EQ(t.note,
            c.noted ? "it declares CHARSET:1252, but its text is UTF-8: read as UTF-8" : "");
    }
    EXPECT_EQ(EncodingNamed("ISO-8859-1"), E::Latin1);
    EXPECT_EQ(EncodingNamed("Windows-1252"), E::Windows1252);
    EXPECT_EQ(EncodingNamed("utf8"), E::Utf8);
    // A name that is no encoding gives no value, so it can be treated as if nothing had been
    // declared.
    EXPECT_EQ(EncodingNamed("NONE"), std::nullopt);
}

TEST(Ofx, UtfEightTextUnderAnotherCharsetIsReadAsUtf8WithANote)
{
    auto ofx = [](const std::string& name) {
        return std::string(kOfx1Header)
            + "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><ACCTID>1"
              "</BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240305<TRNAMT>1.00<NAME>"
            + name + "</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
    };
    // Read by the declared charset, the two bytes C3 89 would come out as two wrong characters in
    // place of É. In the second text below the single bytes C9 and D3 are not UTF-8, so the
    // declaration is followed and there is no warning.
    const Read utf8 = readOfx(ofx("CR\xC3\x89"
                                  "DITO N\xC3\x93MINA"));
    EXPECT_EQ(utf8.movements.at(0).text, "CRÉDITO NÓMINA");
    EXPECT_EQ(utf8.accounts.at(0).warnings,
        std::vector<std::string> {
            "it declares CHARSET:1252, but its text is UTF-8: read as UTF-8" });
    const Read declared = readOfx(ofx("CR\xC9"
                                      "DITO N\xD3MINA"));
    EXPECT_EQ(declared.movements.at(0).text, "CRÉDITO NÓMINA");
    EXPECT_TRUE(declared.accounts.at(0).warnings.empty());
}

TEST(Qif, DatesOfMoreThanOneOrderAreRefusedWithBothReadings)
{
    using Order = StatementOptions::DateOrder;
    struct Case {
        const char* dates[3];
        Order order;
        std::string result; ///< the first day, or the refusal
    };
    // The day 13 rules out month first, which leaves two readings for 13/08/12. 25/12/99 is a day
    // only day first, since no month has 99 days. 29/02/13 is none day first, 2013 not being a
    // leap year, but is 13 February 2029 year first. 08/31/13 is a day only month first. One such
    // date settles the order for the whole file.
    const Case cases[] = {
        { { "13/08/12", "13/08/15", "13/3/3" }, Order::Guess,
            "line 2: its dates are days in more than one order: '13/08/12' is 2012-08-13 as dmy "
            "and 2013-08-12 as ymd; say which with --date-order dmy or --date-order ymd" },
        { { "13/08/12", "13/08/15", "13/3/3" }, Order::Ymd, "2013-08-12" },
        { { "13/08/12", "13/08/15", "13/3/3" }, Order::Dmy, "2012-08-13" },
        { { "01/02/03", "01/02/03", "01/02/03" }, Order::Guess,
            "line 2: its dates are days in more than one order: '01/02/03' is 2003-02-01 as dmy, "
            "2003-01-02 as mdy and 2001-02-03 as ymd; say which with --date-order dmy, "
            "--date-order mdy or --date-order ymd" },
        // One date that only one order reads settles it.
        { { "13/08/12", "25/12/99", "13/3/3" }, Order::Guess, "2012-08-13" },
        { { "13/08/12", "29/02/13", "13/3/3" }, Order::Guess, "2013-08-12" },
        { { "12/08/13", "08/31/13", "1/2/13" }, Order::Guess, "2013-12-08" },
        // Quicken's apostrophe puts the year last.
        { { "13/08'12", "13/3'03", "1/1'01" }, Order::Guess, "2012-08-13" },
        { { "2013/08/12", "2013/3/3", "2013-01-01" }, Order::Guess, "2013-08-12" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dates[0] + std::string(" ") + c.dates[1]);
        std::string qif = "!Type:Bank\n";
        for (const char* d : c.dates) {
            qif += "D" + std::string(d) + "\nT-1.00\n^\n";
        }
        std::string result;
        const std::string refusal
            = refusalOf([&] { result = ToIsoDate(readQif(qif, c.order).movements.at(0).booked); });
        // Either the first day or the refusal, so one expected text serves both kinds of case.
        EXPECT_EQ(refusal == "(read)" ? result : refusal, c.result);
    }
}

TEST(Qif, AnAmountWhoseDecimalMarkIsOpenIsRefusedWithBothReadings)
{
    using Mark = StatementOptions::DecimalMark;
    struct Case {
        std::vector<const char*> amounts;
        Mark mark;
        std::string result; ///< the amounts, or the refusal
        bool spanish = false; ///< the message's amounts in Spanish settings
    };
    const Case cases[] = {
        { { "-1.234", "-5.000" }, Mark::Guess,
            "line 3: '-1.234' is -1.234 with a decimal point and -1,234.00 with a decimal comma, "
            "and no amount of the file tells which; say which with --decimal-point or "
            "--decimal-comma" },
        // The readings as the regional settings write amounts.
        { { "-1.234", "-5.000" }, Mark::Guess,
            "line 3: '-1.234' is -1,234 with a decimal point and -1.234,00 with a decimal comma, "
            "and no amount of the file tells which; say which with --decimal-point or "
            "--decimal-comma",
            true },
        { { "-1.234", "-5.000" }, Mark::Point, "-1.234 -5.00" },
        { { "-1.234", "-5.000" }, Mark::Comma, "-1234.00 -5000.00" },
        { { "-1.234", "-5.000", "-12,50" }, Mark::Guess, "-1234.00 -5000.00 -12.50" },
        { { "1234", "-1,234" }, Mark::Guess,
            "line 6: '-1,234' is -1,234.00 with a decimal point and -1.234 with a decimal comma, "
            "and no amount of the file tells which; say which with --decimal-point or "
            "--decimal-comma" },
        // Amounts that tell both marks: those that show none are open.
        { { "1.234,50", "12.5", "-5.000" }, Mark::Guess,
            "line 9: '-5.000' is -5.00 with a decimal point and -5,000.00 with a decimal comma, "
            "and no amount of the file tells which; say which with --decimal-point or "
            "--decimal-comma" },
        { { "1.234,50", "12.5" }, Mark::Guess, "1234.50 12.50" },
        { { "12.5" }, Mark::Comma, "line 3: the amount: '12.5' is not an amount" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::string qif = "!Type:Bank\n";
        for (const char* a : c.amounts) {
            qif += "D25/01/2024\nT" + std::string(a) + "\n^\n";
        }
        StatementOptions o;
        o.decimalMark = c.mark;
        // These settings change how the message writes the two readings, -1.234,00 in place of
        // -1,234.00. What the file's own marks mean is not affected, and the amount stays open.
        if (c.spanish) {
            o.amounts.DecimalSeparator = ",";
            o.amounts.ThousandSeparator = ".";
        }
        std::string result;
        const std::string refusal = refusalOf([&] {
            for (const Movement& m :
                readWith(ReadQif, StatementInput::FromBytes(qif), o).movements) {
                result += (result.empty() ? "" : " ") + AmountText(m.amount);
            }
        });
        EXPECT_EQ(refusal == "(read)" ? result : refusal, c.result);
    }
}

TEST(Qif, AFileOfDayFirstDatesWithTwoDigitYearsNeedsItsOrder)
{
    // The fixture that passes with dayFirst() above is refused without it. Month first is not
    // among the readings because the file also has 29/12/10, and there is no month 29.
    EXPECT_EQ(refusalOf([] { readFixture(ReadQif, "qif/jemmyw_3_records_ddmmyy.qif"); }),
        "line 2: its dates are days in more than one order: '01/01/10' is 2010-01-01 as dmy "
        "and 2001-01-10 as ymd; say which with --date-order dmy or --date-order ymd");
}

TEST(Camt053, AmountsAndElementsAreReadAsTheSchemaDefinesThem)
{
    const std::string entry = ntry("1.00", "CRDT", "");
    auto with = [&](const std::string& from, const std::string& to) {
        // Works on a copy, so each case differs from the plain entry in its own change only. The
        // text looked for must be in the entry; if it were not, replace would throw.
        std::string e = entry;
        e.replace(e.find(from), from.size(), to);
        return e;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string result; ///< the refusal, or the amount read
    };
    // Some departures do not matter: blanks around an amount and foreign elements inside
    // supplementary data still give 1.00. Others could change what is read and are refused:
    // another currency, another namespace on the entry or the document, and a declaration that
    // defines entities.
    const Case cases[] = {
        { "blanks and line breaks around an amount",
            camt(with(">1.00<", ">\n    1.00\n  <"), "101.00"), "1.00" },
        { "an amount in another currency", camt(with("Ccy=\"EUR\"", "Ccy=\"USD\""), "101.00"),
            "line 6: the entry's amount is in USD, not in the account's currency EUR, and is not "
            "converted" },

        { "an entry of another namespace",
            camt(with("<Ntry>", "<o:Ntry xmlns:o=\"urn:example:other\">")
                     .replace(entry.size() - 8, 7, "</o:Ntry>"),
                "101.00"),
            "line 6: <Ntry> is of the namespace urn:example:other, not of the statement's "
            "(urn:iso:std:iso:20022:tech:xsd:camt.053.001.02)" },
        { "supplementary data of another namespace",
            camt(with("</Ntry>",
                     "<SplmtryData><Envlp><o:Nota xmlns:o=\"urn:example:other\">x</o:Nota>"
                     "</Envlp></SplmtryData></Ntry>"),
                "101.00"),
            "1.00" },
        { "a document of another namespace",
            [&] {
                std::string d = camt(entry, "101.00");
                const std::string ns = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.02";
                return d.replace(d.find(ns), ns.size(), "urn:example:other");
            }(),
            "line 2: the document is of the namespace urn:example:other, not of camt's "
            "(urn:iso:std:iso:20022:tech:xsd:camt....)" },
        { "a document type declaration",
            camt(with(">1.00<", ">&e;<"), "101.00",
                "<?xml version=\"1.0\"?>\n<!DOCTYPE Document [<!ENTITY e \"1.00\">]>"),
            "line 2: a document type declaration (<!DOCTYPE>), which no statement has; its "
            "entities are not expanded" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string amount;
        const std::string refusal = refusalOf([&] {
            const Read r = readCamt(c.bytes);
            amount = r.movements.empty() ? "" : AmountText(r.movements[0].amount);
        });
        EXPECT_EQ(refusal == "(read)" ? amount : refusal, c.result);
    }
}

TEST(Camt053, ABalanceInAnotherCurrencyIsACheckThatFailed)
{
    std::string bytes = camt(ntry("1.00", "CRDT", ""), "101.00");
    // The amount is part of the search text, so the closing balance is changed and not the opening
    // balance or the entry. The 15 characters replaced are just the opening tag. An entry in
    // another currency is refused, whereas here the movement stays and the check is reported as
    // not made.
    bytes.replace(bytes.find("<Amt Ccy=\"EUR\">101.00"), 15, "<Amt Ccy=\"USD\">");
    const Read r = readCamt(bytes);
    EXPECT_EQ(r.movements.size(), 1u);
    EXPECT_EQ(r.accounts.at(0).disagreements,
        std::vector<std::string> { "line 5: the balance CLBD is in USD, not in the account's "
                                   "currency EUR, so it is not checked" });
}

TEST(StatementInputs, BlankLinesWithoutEndAreRefusedWhereTheyPassTheBound)
{
    const std::string blanks(StatementInput::kMostBlankLines, '\n');
    struct Case {
        const char* what;
        Reader reader;
        std::string before; ///< one line
        std::string after;
    };
    const std::string ofx = std::string("OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS>")
        + "<BANKACCTFROM><ACCTID>1</BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240305"
          "<TRNAMT>-1.00</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    const std::string statement = soundStatement("\n");
    // Each text is split after its first line so that the blank lines go between the two parts.
    // For Norma 43 that is 80 characters and the line break, 81.
    const Case cases[] = {
        { "Norma 43", ReadNorma43, statement.substr(0, 81), statement.substr(81) },
        { "QIF", ReadQif, "!Type:Bank\n", "D25/01/2024\nT-1.00\n^\n" },
        { "OFX", ReadOfx, "OFXHEADER:100\n", ofx.substr(ofx.find('<')) },
        { "camt", ReadCamt053, camt("").substr(0, camt("").find('\n') + 1),
            camt("").substr(camt("").find('\n') + 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As many as the bound lets through, the first with blanks on it.
        EXPECT_EQ(refusalOf([&] {
            // Exactly 10000 blank lines. The two blanks and the carriage return fall on the first
            // of them, which must still count as blank and not as text.
            readWith(c.reader, StatementInput::FromBytes(c.before + "  \r" + blanks + c.after));
        }),
            "(read)");
        EXPECT_EQ(refusalOf([&] {
            readWith(c.reader, StatementInput::FromBytes(c.before + blanks + "\n" + c.after));
        }),
            "line 10002: more than 10000 blank lines in a row, which no statement has; nothing "
            "past them is read");
    }
}

TEST(StatementText, XmlDeclaringAnotherEncodingOverUtf8IsReadAsUtf8WithANote)
{
    // The bytes C3 B1 further down are ñ in UTF-8 and would be two characters in the encoding
    // declared here. Both XML formats must read them as ñ and warn in the same words.
    const std::string latin1 = R"(<?xml version="1.0" encoding="ISO-8859-1"?>)";
    const std::string ofx2 = latin1
        + "\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR</CURDEF><BANKACCTFROM>"
          "<ACCTID>1</ACCTID></BANKACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20240305</DTPOSTED>"
          "<TRNAMT>1.00</TRNAMT><NAME>Pe\xC3\xB1"
          "a</NAME></STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    struct Case {
        const char* what;
        Reader reader;
        std::string bytes;
    };
    const Case cases[] = {
        { "camt", ReadCamt053,
            camt(ntry("1.00", "CRDT",
                     "<AddtlNtryInf>Pe\xC3\xB1"
                     "a</AddtlNtryInf>"),
                "101.00", latin1) },
        { "OFX 2", ReadOfx, ofx2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = readWith(c.reader, StatementInput::FromBytes(c.bytes));
        EXPECT_EQ(r.movements.at(0).text, "Peña");
        EXPECT_EQ(r.accounts.at(0).warnings,
            std::vector<std::string> {
                "it declares encoding=\"ISO-8859-1\", but its text is UTF-8: read as UTF-8" });
    }
}

TEST(StatementBounds, AccountsAndWhatIsSaidOfThemAreBounded)
{
    // Norma 43 periods that each fail a check: the first twenty are said.
    std::string periods;
    // Each period has an 11 record and a 33 record that counts one debit where there is none. Its
    // balance holds at 1000.00, so each of the 30 periods fails exactly one check, and all belong
    // to the same account.
    for (int i = 0; i < 30; ++i) {
        periods += lines({ header11(),
            footer33("00001", "00000000000000", "00000", "00000000000000",
                "2"
                "00000000100000") });
    }
    const Read r = readN43(periods);
    ASSERT_EQ(r.accounts.size(), 1u);
    const auto& said = r.accounts[0].disagreements;
    // Twenty disagreements and one closing text that stands for the rest, 21 in all for 30
    // failures. The bound keeps a long file from piling up messages.
    ASSERT_EQ(said.size(), StatementAccount::kMostSaid + 1);
    EXPECT_EQ(said.front(), "line 2: the 33 record gives debits 1, the movements 0");
    EXPECT_EQ(said.back(), "more checks failed than these 20, not said one by one");

    // One account more than any statement holds.
    std::string n43;
    std::string qif;
    // The comparison with <= makes 1001 accounts, one past the bound. The numbers start at
    // 1000000000 so that each has ten digits and fills the account's place in the 11 record
    // without moving what follows.
    for (std::size_t i = 0; i <= kMostStatementAccounts; ++i) {
        std::string header = header11();
        const std::string number = std::to_string(1000000000 + i);
        header.replace(10, 10, number);
        n43 += lines({ header,
            footer33("00000", "00000000000000", "00000", "00000000000000",
                "2"
                "00000000100000") });
        qif += "!Account\nN" + number + "\n^\n";
    }
    // The refusal comes at the line that opens account 1001. Norma 43 uses two lines for each
    // account, 1000 * 2 + 1 = 2001, and QIF three, 1000 * 3 + 1 = 3001.
    EXPECT_EQ(refusalOf([&] { readN43(n43); }),
        "line 2001: more than 1000 accounts, more than any statement holds");
    EXPECT_EQ(refusalOf([&] { readQif(qif); }),
        "line 3001: more than 1000 accounts, more than any statement holds");
}

} // namespace
