/*
 * Turns a fixed table of household bookings into ledger entries. The rows are plain constants, and
 * DemoEntries walks them from top to bottom and builds one entry from each, so the table's order,
 * which runs by date from September to December 2026, is also the order of the result. Nothing is
 * remembered between calls.
 */
#include "DemoLedger.h"

#include <optional>

namespace vandrel {

namespace {

// One booking as the table writes it: the date as three numbers, still to be encoded, and the text
// as a pointer to a string literal, which lives as long as the program, so a row owns no text.
struct DemoRow {
    int year = 0;
    int month = 0;
    int day = 0;
    const char* concepto = nullptr;
    // Empty is not the same as 0.00: it says that nothing is booked on that side. A row fills one
    // side at most, and a few, such as the one of 26 September, fill neither.
    std::optional<double> debe;
    std::optional<double> haber;
};

// Converts to an empty optional<double>, and is short enough to keep the table's columns aligned.
constexpr auto none = std::nullopt;

// clang-format off
const DemoRow kRows[] = {
    {2026,  9,  1, "Saldo inicial",                      none,    2450.00},
    {2026,  9,  1, "Nómina de agosto",                   none,    1875.40},
    {2026,  9,  2, "Alquiler del piso",                  780.00,  none},
    {2026,  9,  4, "Compra semanal en el mercado",       63.85,   none},
    {2026,  9,  5, "Recibo de la luz",                   58.12,   none},
    {2026,  9,  8, "Gasolina",                           55.00,   none},
    {2026,  9, 11, "Cena con amigos",                    42.50,   none},
    {2026,  9, 15, "Devolución de Hacienda",             none,    312.77},
    {2026,  9, 18, "Libros del colegio",                 126.30,  none},
    {2026,  9, 22, "Farmacia",                           17.45,   none},
    {2026,  9, 26, "Revisión del coche (pendiente)",     none,    none},
    {2026,  9, 30, "Comisión de mantenimiento",          4.50,    none},
    {2026, 10,  1, "Nómina de septiembre",               none,    1875.40},
    {2026, 10,  2, "Alquiler del piso",                  780.00,  none},
    {2026, 10,  3, "Compra semanal en el mercado",       71.20,   none},
    {2026, 10,  6, "Recibo del agua",                    23.67,   none},
    {2026, 10,  9, "Seguro del hogar",                   189.00,  none},
    {2026, 10, 12, "Venta de la bicicleta vieja",        none,    90.00},
    {2026, 10, 14, "Teléfono e internet",                45.99,   none},
    {2026, 10, 20, "Regalo de cumpleaños para Ana",      35.00,   none},
    {2026, 10, 24, "Gasolina",                           60.00,   none},
    {2026, 10, 29, "Cuota del gimnasio",                 29.90,   none},
    {2026, 11,  2, "Nómina de octubre",                  none,    1875.40},
    {2026, 11,  2, "Alquiler del piso",                  780.00,  none},
    {2026, 11,  5, "Recibo de la luz",                   66.31,   none},
    {2026, 11,  7, "Compra semanal en el mercado",       58.94,   none},
    {2026, 11, 10, "Reparación de la lavadora",          110.00,  none},
    {2026, 11, 13, "Intereses de la cuenta de ahorro",   none,    3.82},
    {2026, 11, 16, "Entradas de teatro",                 48.00,   none},
    {2026, 11, 21, "Préstamo a Luis (a devolver)",       200.00,  none},
    {2026, 11, 27, "Teléfono e internet",                45.99,   none},
    {2026, 11, 30, "Cuota del gimnasio",                 29.90,   none},
    {2026, 12,  1, "Nómina de noviembre",                none,    1875.40},
    {2026, 12,  1, "Paga extra de Navidad",              none,    1620.00},
    {2026, 12,  2, "Alquiler del piso",                  780.00,  none},
    {2026, 12,  4, "Luis devuelve el préstamo",          none,    200.00},
    {2026, 12,  9, "Lotería de Navidad",                 20.00,   none},
    {2026, 12, 12, "Compra de turrones y cava",          37.65,   none},
    {2026, 12, 15, "Regalos de Reyes",                   none,    none},
    {2026, 12, 18, "Cesta de Navidad de la empresa",     none,    none},
    {2026, 12, 19, "Gasolina",                           52.40,   none},
    {2026, 12, 21, "Cambio de divisas: 100 $ a €",       0.85,    none},
};
// clang-format on

} // namespace

// Builds a fresh vector on each call, so a caller may change what it gets. ID is not assigned
// here: each entry keeps the one a new LedgerEntry starts with.
std::vector<LedgerEntry> DemoEntries()
{
    std::vector<LedgerEntry> entries;
    for (const DemoRow& r : kRows) {
        LedgerEntry e;
        e.Fecha = EncodeDate(r.year, r.month, r.day);
        e.Concepto = r.concepto;
        // The optionals are handed on as they are, so an empty side stays empty: the first rent
        // row gives Debe 780.00 and no Haber.
        e.Debe = r.debe;
        e.Haber = r.haber;
        entries.push_back(e);
    }
    return entries;
}

} // namespace vandrel
