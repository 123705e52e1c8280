// Filter expressions of any bytes: the parser never crashes; a text it
// refuses gets an error that says where; a text it takes becomes a clause
// the table engine prepares and runs, in which no byte of the text itself
// appears beyond the quoted column names, the operators and the parameters.
//
// Input: one byte choosing the settings and the case option, then the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <SQLiteCpp/SQLiteCpp.h>

#include "FuzzCheck.h"
#include "LedgerFilterFields.h"
#include "TestFormatSettings.h"
#include "platform/db/EDatabaseError.h"
#include "platform/db/FilterClause.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/TField.h"
#include "platform/db/TableStore.h"

using namespace vandrel;

namespace {

FilterContext contextFor(std::uint8_t choice)
{
    static const FormatSettings settings[] = {
        testing::SpanishSettings(),
        testing::AmericanSettings(),
        testing::IsoStyleSettings(),
    };
    FilterContext c;
    c.fields = testing::LedgerFilterFields();
    c.formats = settings[choice % 3];
    c.currentYear = 2026;
    c.caseInsensitive = (choice & 0x80) != 0;
    return c;
}

SQLite::Database& ledger()
{
    static SQLite::Database db = [] {
        SQLite::Database d(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        d.exec("CREATE TABLE vdr (ID INTEGER PRIMARY KEY AUTOINCREMENT, Fecha DATE, "
               "Concepto VARCHAR(80), Debe MONEY, Haber MONEY);"
               "INSERT INTO vdr (Fecha, Concepto, Debe, Haber) VALUES "
               "('1999-03-01', 'Uno', 1.5, NULL), (NULL, NULL, NULL, NULL), "
               "('2024-12-31', 'o''Brien', NULL, 20), ('1999-03-01 10:00', x'00', 'x', 1e300);");
        RegisterFilterFunctions(d.getHandle());
        return d;
    }();
    return db;
}

// What is left of a clause once the column names, keywords, the field
// function and parameter marks are taken out: only operators, parentheses,
// digits, commas and blanks.
bool onlyStructure(std::string where)
{
    for (const char* word : { "\"ID\"", "\"Fecha\"", "\"Concepto\"", "\"Debe\"", "\"Haber\"",
             " COLLATE NOCASE", " AND ", " OR ", "vandrel_field(" }) {
        for (std::size_t at; (at = where.find(word)) != std::string::npos;) {
            where.replace(at, std::string_view(word).size(), 1, ' ');
        }
    }
    return where.find_first_not_of("()?0123456789 <>=,") == std::string::npos;
}

// The rows of the little ledger that a clause passes, one bit each.
int passing(const std::string& where, const FilterClause& clause)
{
    SQLite::Statement st(ledger(), "SELECT rowid FROM vdr WHERE " + where);
    FUZZ_CHECK(st.getBindParameterCount() == static_cast<int>(clause.params.size()));
    for (std::size_t i = 0; i < clause.params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        const FieldValue& v = clause.params[i];
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            st.bind(index, static_cast<int64_t>(*n));
        } else if (const auto* d = std::get_if<double>(&v)) {
            st.bind(index, *d);
        } else {
            FUZZ_CHECK(std::holds_alternative<std::string>(v));
            st.bind(index, std::get<std::string>(v));
        }
    }
    int rows = 0;
    while (st.executeStep()) {
        const std::int64_t rowId = st.getColumn(0).getInt64();
        FUZZ_CHECK(rowId >= 1 && rowId <= 4);
        rows |= 1 << (rowId - 1);
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const FilterContext context = contextFor(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    FilterExpression expression;
    try {
        expression = FilterExpression::Parse(text);
    } catch (const EDatabaseError& e) {
        const std::string_view message = e.what();
        FUZZ_CHECK(message.starts_with("Filter expression error at position "));
        const std::size_t position = std::stoul(std::string(message.substr(36)));
        FUZZ_CHECK(position >= 1 && position <= Utf8Length(text) + 1);
        return 0;
    }
    FilterClause clause;
    try {
        clause = MakeFilterClause(expression, context);
    } catch (const EDatabaseError&) {
        return 0;
    }
    FUZZ_CHECK(expression.Empty() == clause.where.empty());
    if (clause.where.empty()) {
        return 0;
    }
    FUZZ_CHECK(onlyStructure(clause.where));
    FUZZ_CHECK(onlyStructure(clause.exactWhere));
    FUZZ_CHECK(clause.where.find("vandrel_field") == std::string::npos);

    // The plain clause passes every row the exact one does.
    const int plain = passing(clause.where, clause);
    const int exact = passing(clause.exactWhere, clause);
    FUZZ_CHECK((exact & ~plain) == 0);
    return 0;
}
