// The statement readers against statements banks and other programs wrote:
// every movement's booking day and amount as the fixture's .expected.csv
// lists them (read independently), and what each check says of the file.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StatementFixtures.h"
#include "platform/statement/CamtReader.h"
#include "platform/statement/Norma43Reader.h"

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using Reader = std::function<std::vector<StatementAccount>(
    StatementInput&, const StatementOptions&, const MovementSink&)>;

struct Read {
    std::vector<StatementAccount> accounts;
    std::vector<Movement> movements;
};

Read readWith(const Reader& reader, StatementInput input, const StatementOptions& options = {})
{
    Read r;
    r.accounts
        = reader(input, options, [&](std::size_t, const Movement& m) { r.movements.push_back(m); });
    return r;
}

Read readFixture(
    const Reader& reader, const std::string& fixture, const StatementOptions& options = {})
{
    return readWith(reader, StatementInput(StatementFixture(fixture)), options);
}

struct FixtureCase {
    const char* fixture;
    Reader reader;
    /// Whether the fixture's description column is this reader's text too.
    bool sameText;
    std::vector<std::string> account; ///< the accounts' names
    std::size_t disagreements; ///< checks the file fails (it is a test file)
};

class StatementFixtures : public ::testing::TestWithParam<FixtureCase> { };

TEST_P(StatementFixtures, MovementsAsListed)
{
    const FixtureCase& c = GetParam();
    const Read r = readFixture(c.reader, c.fixture);
    const auto expected = ExpectedMovements(c.fixture);
    ASSERT_EQ(r.movements.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("movement " + std::to_string(i + 1));
        EXPECT_EQ(ToIsoDate(r.movements[i].booked), expected[i].booked);
        EXPECT_EQ(AmountText(r.movements[i].amount), expected[i].amount);
        if (c.sameText) {
            EXPECT_EQ(r.movements[i].text, expected[i].description);
        }
    }
    std::vector<std::string> names;
    std::size_t disagreements = 0;
    for (const auto& a : r.accounts) {
        names.push_back(a.Name());
        disagreements += a.disagreements.size();
    }
    EXPECT_EQ(names, c.account);
    EXPECT_EQ(disagreements, c.disagreements);
}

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
            { "ES48 1111 2222 0333 3344 4412" }, 0 }));

INSTANTIATE_TEST_SUITE_P(Camt053, StatementFixtures,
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
            "camt/genkgo_camt053.v8.xml", ReadCamt053, false, { "NL26VAYB8060476890" }, 1 }));

} // namespace

namespace {

TEST(Norma43, IbanOfTheBanksPublishedExample)
{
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
        EXPECT_EQ(r.movements[0].amount.value, -255000);
        EXPECT_EQ(r.movements[0].text, "RECIBO LUZ MARZO");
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
            { "line 5: initial balance 1000.00 + credits 100.00 - debits 25.50 = 1074.50, the "
              "final balance is 1074.51" },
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
    return "<Ntry><Amt Ccy=\"EUR\">" + amount + "</Amt><CdtDbtInd>" + sign + "</CdtDbtInd><Sts>"
        + status + "</Sts><BookgDt><Dt>2024-03-05</Dt></BookgDt>" + inside + "</Ntry>\n";
}

Read readCamt(const std::string& bytes)
{
    return readWith(ReadCamt053, StatementInput::FromBytes(bytes));
}

TEST(Camt053, TextIsRemittanceElseCounterpartyElseAdditionalInformation)
{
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
    ASSERT_EQ(r.movements.size(), 4u);
    EXPECT_EQ(r.movements[0].text, "Factura 7 marzo");
    EXPECT_EQ(r.movements[1].text, "Pagador SL");
    EXPECT_EQ(r.movements[2].text, "Cobrador SA");
    EXPECT_EQ(r.movements[3].text, "Solo info");
    EXPECT_EQ(r.movements[3].amount.value, -40000);
    EXPECT_TRUE(r.accounts[0].disagreements.empty());
}

TEST(Camt053, BalancesMustAgreeWithTheEntries)
{
    const Read r = readCamt(camt(ntry("0.01", "DBIT", ""), "100.00"));
    ASSERT_EQ(r.accounts[0].disagreements.size(), 1u);
    EXPECT_EQ(r.accounts[0].disagreements[0],
        "line 5: opening balance 100.00 + credits 0.00 - debits 0.01 = 99.99, the closing "
        "balance (CLBD) is 100.00");
}

TEST(Camt053, EncodingOfTheDeclaration)
{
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
    EXPECT_EQ(ToIsoDate(*r.accounts[0].from), "2024-03-01");
    EXPECT_EQ(r.accounts[0].closing->value, 9750000);
    EXPECT_EQ(r.accounts[0].disagreements,
        std::vector<std::string> { "line 6: the 33 record gives credits 2, the movements 1" });
}

} // namespace
