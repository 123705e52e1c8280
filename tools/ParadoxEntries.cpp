/*
 * Turns the records of a Paradox table into ledger entries, one per call of Next. The constructor
 * does the checking of columns up front and leaves a list of field pointers that runs parallel to
 * the schema's stored columns; Next walks both lists together and decodes each field by the ledger
 * column's kind. A cursor over the table holds the position, and Rewind replaces it with a fresh
 * one.
 */
#include "ParadoxEntries.h"

#include <algorithm>
#include <cmath>

#include "ledger/LedgerSchema.h"
#include "platform/db/TField.h"

namespace vandrel {

namespace {

// A forced page wins over the table's own, which wins over the fallback. With forced 0, a table
// that says 0 and fallback 1252 the result is 1252; with all three 0 it throws.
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

// m_table must stay declared before m_text: members are initialised in that order, and the code
// page is asked of m_table because the parameter has been moved from by then.
ParadoxEntries::ParadoxEntries(ParadoxTable table, int codePage, int forcedCodePage)
    : m_table(std::move(table))
    , m_text(codePageOf(m_table, codePage, forcedCodePage))
{
    // Old tables cannot have a column the ledger gained later: such a one
    // names no Paradox kinds and stays empty.
    std::vector<const LedgerColumn*> needed;
    for (const LedgerColumn* c : StoredLedgerColumns()) {
        if (c->paradoxKinds.size() > 0) {
            needed.push_back(c);
        }
    }
    for (const LedgerColumn* c : StoredLedgerColumns()) {
        if (c->paradoxKinds.size() == 0) {
            // The null keeps m_fields in step with StoredLedgerColumns(), as Next uses one index
            // for both.
            m_fields.push_back(nullptr);
            continue;
        }
        const ParadoxField* f = m_table.FindField(c->name);
        if (!f) {
            throw Exception(std::string("The table has no column ") + c->name + "; a ledger needs "
                + ColumnNamesText(needed) + ".");
        }
        std::string kinds;
        bool fits = false;
        // The loop does not stop at the first fit, so that the message can name every kind the
        // column takes.
        for (ParadoxType k : c->paradoxKinds) {
            fits = fits || f->type == static_cast<std::uint8_t>(k);
            kinds += (kinds.empty() ? "" : " or ") + ParadoxTypeName(static_cast<std::uint8_t>(k));
        }
        if (!fits) {
            throw Exception(std::string("The column ") + c->name + " is " + ParadoxTypeName(f->type)
                + "; the ledger takes " + kinds + " there.");
        }
        m_fields.push_back(f);
    }
    for (const ParadoxField& f : m_table.Fields()) {
        // Fields are matched by address, which works because m_fields points into m_table's own
        // list.
        if (std::find(m_fields.begin(), m_fields.end(), &f) == m_fields.end()) {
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
    // Clears what the caller's entry held, so a column that is missing or null here does not keep
    // the previous record's value.
    e = LedgerEntry {};
    // The ID appears in a message once it has been read, so a fault in a column ahead of it is
    // told by the record count alone.
    const auto where = [&](const char* column) {
        return "Entry " + std::to_string(m_cursor->Count())
            + (e.ID ? " (ID " + std::to_string(*e.ID) + ")" : std::string()) + ", " + column + ": ";
    };
    const auto& stored = StoredLedgerColumns();
    for (std::size_t k = 0; k < stored.size(); ++k) {
        if (!m_fields[k]) {
            continue;
        }
        const LedgerColumn& c = *stored[k];
        const ParadoxField& f = *m_fields[k];
        const std::uint8_t* at = r + f.offset;
        switch (c.kind) {
        case FieldKind::AutoInc:
        case FieldKind::Integer:
            if (const auto v = ParadoxLong(at)) {
                AssignEntryValue(e, c, std::int64_t { *v });
            }
            break;
        case FieldKind::Date:
            if (const auto day = ParadoxLong(at)) {
                const auto date = ParadoxDayToDate(*day);
                if (!date) {
                    throw Exception(where(c.name) + "day number " + std::to_string(*day)
                        + " is not a date of the years 1 to 9999.");
                }
                AssignEntryValue(e, c, *date);
            }
            break;
        case FieldKind::String:
            if (const auto text = ParadoxAlpha(at, f.size)) {
                std::string utf8 = m_text.ToUtf8(*text);
                // Length is measured in characters after the conversion: an "ñ" counts once though
                // UTF-8 gives it two bytes. Text that is too long is refused, not cut.
                if (const std::size_t n = Utf8Length(utf8); n > static_cast<std::size_t>(c.size)) {
                    throw Exception(where(c.name) + std::to_string(n)
                        + " characters; the ledger keeps at most " + std::to_string(c.size) + ".");
                }
                AssignEntryValue(e, c, std::move(utf8));
            }
            break;
        default:
            if (const auto v = ParadoxDouble(at)) {
                // Infinities and NaN are refused here.
                if (!std::isfinite(*v)) {
                    throw Exception(where(c.name) + "the stored value is not a number.");
                }
                AssignEntryValue(e, c, *v);
            }
            break;
        }
    }
    return true;
}

} // namespace vandrel
