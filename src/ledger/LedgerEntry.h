#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/locale/Currency.h"
#include "platform/locale/DateTime.h"

namespace vandrel {

/// One row of the ledger. Every stored field may be empty; `Saldo` is the
/// entry's own balance (Haber minus Debe), empty only when it cannot be
/// represented exactly.
struct LedgerEntry {
    std::optional<std::int64_t> ID;
    std::optional<TDateTime> Fecha;
    std::optional<std::string> Concepto;
    std::optional<double> Debe;
    std::optional<double> Haber;
    std::optional<Currency> Saldo;
};

/// The balance of one entry alone: Haber minus Debe in exact Currency, an
/// empty amount counting as 0. Empty when an amount or the difference lies
/// outside Currency's range (or is not a number), since no exact balance
/// exists then.
std::optional<Currency> EntryBalance(std::optional<double> debe, std::optional<double> haber);

} // namespace vandrel
