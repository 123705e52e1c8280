#pragma once

// Ledger entries as the tests write them, and the small ledgers more than
// one test starts from, written once.

#include <optional>
#include <vector>

#include "ledger/LedgerEntry.h"
#include "platform/locale/DateTime.h"

namespace vandrel::testing {

/// An entry of an ISO date ("2024-01-10") and a concept, either of them
/// left empty by a null.
inline LedgerEntry Entry(const char* fecha, const char* concepto, std::optional<double> debe,
    std::optional<double> haber)
{
    LedgerEntry e;
    if (fecha) {
        e.Fecha = *FromIsoDate(fecha);
    }
    if (concepto) {
        e.Concepto = concepto;
    }
    e.Debe = debe;
    e.Haber = haber;
    return e;
}

/// Two entries, a credit and a charge: a grid of them needs no scroll bar.
inline const std::vector<LedgerEntry> kTwoEntries = {
    Entry("2024-01-10", "Uno", std::nullopt, 50.0),
    Entry("2024-01-11", "Dos", 20.0, std::nullopt),
};

/// Three entries: a credit, a charge, and one with both amounts.
inline const std::vector<LedgerEntry> kThree = {
    Entry("2024-01-10", "Uno", std::nullopt, 50.0),
    Entry("2024-01-11", "Dos", 20.0, std::nullopt),
    Entry("2024-01-12", "Tres", 12.5, 20.0),
};

/// The data set's tests' ledger: a credit, a charge, and one with both
/// amounts; a test that needs two takes the first two.
inline const std::vector<LedgerEntry> kPrimeroSegundoTercero = {
    Entry("2024-01-10", "Primero", std::nullopt, 50.0),
    Entry("2024-01-11", "Segundo", 20.0, std::nullopt),
    Entry("2024-01-12", "Tercero", 12.5, 20.0),
};

} // namespace vandrel::testing
