#pragma once

// For the statement tests: the statement fixtures and the movements their
// .expected.csv files list, read independently of the readers.

#include <string>
#include <vector>

#include "ledger/LedgerCsv.h"
#include "platform/locale/DateTime.h"
#include "platform/statement/StatementText.h"
#include "ToolTestFiles.h"

namespace vandrel::testing {

inline std::string StatementFixture(const std::string& name)
{
    return std::string(VANDREL_FIXTURES_DIR) + "/statements/" + name;
}

/// A test's name for a fixture: its file name without the extension, with
/// every character a test name cannot hold as '_' ("norma43/a-b.v2.n43" is
/// "a_b_v2"), the same in every build.
inline std::string FixtureTestName(const std::string& fixture)
{
    std::string name = fixture.substr(fixture.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    for (char& c : name) {
        const bool plain
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) {
            c = '_';
        }
    }
    return name;
}

/// One row of an .expected.csv: the booking day, the signed amount as
/// written, the description as one reading gave it.
struct ExpectedMovement {
    std::string booked;
    std::string amount;
    std::string description;
};

inline std::vector<ExpectedMovement> ExpectedMovements(const std::string& fixture)
{
    const std::string bytes = ReadBytes(StatementFixture(fixture) + ".expected.csv");
    std::size_t at = 0;
    CsvReader reader([&](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, bytes.size() - at);
        bytes.copy(buffer, n, at);
        at += n;
        return n;
    });
    std::vector<std::string> fields;
    std::vector<ExpectedMovement> rows;
    reader.Next(fields); // the header
    while (reader.Next(fields)) {
        rows.push_back({ fields.at(0), fields.at(1), fields.at(2) });
    }
    return rows;
}

// Norma 43 records built field by field, so each case shows what it changes.
inline std::string header11(const std::string& from = "240301",
    const std::string& opening = "2"
                                 "00000000100000")
{
    return "11"
           "2100"
           "0418"
           "0200051332"
        + from + "240331" + opening
        + "978"
          "3"
        + std::string("TITULAR DE PRUEBA").append(26 - 17, ' ') + "   ";
}

inline std::string movement22(
    const std::string& day, char sign, const std::string& cents14, const std::string& common = "04")
{
    return "22"
           "    "
           "0418"
        + day + day + common + "000" + std::string(1, sign) + cents14 + std::string(10, '0')
        + std::string(12, '0') + std::string(16, ' ');
}

inline std::string concept23(const std::string& text, const std::string& code = "01")
{
    std::string t = text;
    t.resize(76, ' ');
    return "23" + code + t;
}

inline std::string footer33(const std::string& debits, const std::string& debitTotal,
    const std::string& credits, const std::string& creditTotal, const std::string& closing)
{
    return "33"
           "2100"
           "0418"
           "0200051332"
        + debits + debitTotal + credits + creditTotal + closing
        + "978"
          "    ";
}

inline std::string end88(const std::string& count)
{
    return "88" + std::string(18, '9') + count + std::string(54, ' ');
}

inline std::string lines(
    std::initializer_list<std::string> records, const std::string& end = "\r\n")
{
    std::string text;
    for (const auto& r : records) {
        text += r + end;
    }
    return text;
}

// Opening 1000.00 credit; a charge of 25.50, a credit of 100.00: 1074.50.
inline std::string soundStatement(const std::string& end = "\r\n")
{
    return lines(
        { header11(), movement22("240305", '1', "00000000002550"), concept23("RECIBO LUZ MARZO"),
            movement22("240306", '2', "00000000010000", "15"),
            footer33("00001", "00000000002550", "00001", "00000000010000",
                "2"
                "00000000107450"),
            end88("000005") },
        end);
}

} // namespace vandrel::testing
