#pragma once

// What every statement reader promises whatever the bytes: it either refuses
// them with an error of its own (never a crash, never an exception of
// another kind, never unbounded memory) or hands over movements whose texts
// are UTF-8 and whose accounts' totals are exactly the movements' sums.
//
// Input: one byte choosing the options, then the statement's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "platform/statement/Statement.h"
#include "platform/statement/StatementInput.h"
#include "platform/statement/StatementText.h"

namespace vandrel::fuzz {

template <typename Reader>
int FuzzStatementReader(const std::uint8_t* data, std::size_t size, Reader read)
{
    if (size < 1) {
        return 0;
    }
    StatementOptions options;
    options.dayFirst = (data[0] & 1) != 0;
    options.encoding = static_cast<StatementOptions::Encoding>((data[0] >> 1) % 5);
    options.dateOrder = static_cast<StatementOptions::DateOrder>((data[0] >> 4) % 4);
    options.decimalMark = static_cast<StatementOptions::DecimalMark>((data[0] >> 6) % 3);
    auto input
        = StatementInput::FromBytes(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::vector<Currency> debits;
    std::vector<Currency> credits;
    try {
        const auto accounts = read(input, options, [&](std::size_t account, const Movement& m) {
            FUZZ_CHECK(IsValidUtf8(m.text));
            if (account >= debits.size()) {
                debits.resize(account + 1);
                credits.resize(account + 1);
            }
            auto& total = m.amount.value < 0 ? debits[account] : credits[account];
            total.value += m.amount.value < 0 ? -m.amount.value : m.amount.value;
        });
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            FUZZ_CHECK(accounts[i].debitTotal == (i < debits.size() ? debits[i] : Currency {}));
            FUZZ_CHECK(accounts[i].creditTotal == (i < credits.size() ? credits[i] : Currency {}));
        }
    } catch (const Exception&) {
    }
    return 0;
}

} // namespace vandrel::fuzz
