#include "ParadoxEntries.h"

#include <cmath>

#include "platform/db/TField.h"

namespace vandrel {

namespace {

constexpr std::size_t kConceptoLength = 80;

int codePageOf(const ParadoxTable& table, int fallback, int forced)
{
    if (forced > 0) {
        return forced;
    }
    if (table.CodePage() != 0) {
        return table.CodePage();
    }
    if (fallback <= 0) {
        throw Exception("The table does not say which code page its text is in; give it with "
                        "--codepage (for example --codepage 1252 or --codepage 850).");
    }
    return fallback;
}

} // namespace

ParadoxEntries::ParadoxEntries(ParadoxTable table, int codePage, int forcedCodePage)
    : m_table(std::move(table))
    , m_text(codePageOf(m_table, codePage, forcedCodePage))
{
    struct Wanted {
        const char* name;
        const ParadoxField** slot;
        std::initializer_list<ParadoxType> kinds;
        const char* kindsText;
    };
    const Wanted wanted[] = {
        { "ID", &m_id, { ParadoxType::AutoInc, ParadoxType::Long },
            "auto-increment or long integer" },
        { "Fecha", &m_fecha, { ParadoxType::Date }, "date" },
        { "Concepto", &m_concepto, { ParadoxType::Alpha }, "alphanumeric" },
        { "Debe", &m_debe, { ParadoxType::Money, ParadoxType::Number }, "money or number" },
        { "Haber", &m_haber, { ParadoxType::Money, ParadoxType::Number }, "money or number" },
    };
    for (const Wanted& w : wanted) {
        const ParadoxField* f = m_table.FindField(w.name);
        if (!f) {
            throw Exception(std::string("The table has no column ") + w.name
                + "; a ledger needs ID, Fecha, Concepto, Debe and Haber.");
        }
        bool fits = false;
        for (ParadoxType k : w.kinds) {
            fits = fits || f->type == static_cast<std::uint8_t>(k);
        }
        if (!fits) {
            throw Exception(std::string("The column ") + w.name + " is " + ParadoxTypeName(f->type)
                + "; the ledger takes " + w.kindsText + " there.");
        }
        *w.slot = f;
    }
    for (const ParadoxField& f : m_table.Fields()) {
        if (&f != m_id && &f != m_fecha && &f != m_concepto && &f != m_debe && &f != m_haber) {
            m_ignored.push_back(m_text.ToUtf8(f.name));
        }
    }
}

void ParadoxEntries::Rewind()
{
    m_cursor.emplace(m_table);
}

bool ParadoxEntries::Next(LedgerEntry& e)
{
    if (!m_cursor) {
        Rewind();
    }
    const std::uint8_t* r = m_cursor->Next();
    if (!r) {
        return false;
    }
    e = LedgerEntry {};
    const auto where = [&](const char* column) {
        return "Entry " + std::to_string(m_cursor->Count())
            + (e.ID ? " (ID " + std::to_string(*e.ID) + ")" : std::string()) + ", " + column + ": ";
    };
    if (const auto id = ParadoxLong(r + m_id->offset)) {
        e.ID = *id;
    }
    if (const auto day = ParadoxLong(r + m_fecha->offset)) {
        e.Fecha = ParadoxDayToDate(*day);
        if (!e.Fecha) {
            throw Exception(where("Fecha") + "day number " + std::to_string(*day)
                + " is not a date of the years 1 to 9999.");
        }
    }
    if (const auto text = ParadoxAlpha(r + m_concepto->offset, m_concepto->size)) {
        e.Concepto = m_text.ToUtf8(*text);
        if (const std::size_t n = Utf8Length(*e.Concepto); n > kConceptoLength) {
            throw Exception(where("Concepto") + std::to_string(n)
                + " characters; the ledger keeps at most 80.");
        }
    }
    auto amount = [&](const ParadoxField* f, const char* name, std::optional<double>& into) {
        if (const auto v = ParadoxDouble(r + f->offset)) {
            if (!std::isfinite(*v)) {
                throw Exception(where(name) + "the stored value is not a number.");
            }
            into = *v;
        }
    };
    amount(m_debe, "Debe", e.Debe);
    amount(m_haber, "Haber", e.Haber);
    return true;
}

} // namespace vandrel
