#pragma once

#include <optional>

#include <QObject>
#include <QString>

#include "platform/db/TTable.h"

namespace vandrel {

class TDBGrid;
class TFindBar;

/// The find's own texts: the bar's captions and what a search reports.
struct LedgerFindTexts {
    const char* caption;
    const char* next;
    const char* previous;
    const char* close;
    const char* notFound; ///< %1: the text looked for
    const char* wrappedForward;
    const char* wrappedBackward;
    const char* searching; ///< while a long search runs
};

inline constexpr LedgerFindTexts kLedgerFindTexts {
    "Buscar",
    "Siguiente",
    "Anterior",
    "Cerrar",
    "No se encontró «%1».",
    "Se llegó al final; se sigue desde el principio.",
    "Se llegó al principio; se sigue desde el final.",
    "Buscando… (Esc para detener)",
};

/// Finding an entry by a text field from a window with a ledger grid:
/// Ctrl+F opens the find bar along the foot of the window, F3 and Shift+F3
/// (or the bar's Enter and buttons) make the next or the previous entry
/// holding the text current, as any move does. The bar reports a search
/// that went round the end and one that found nothing; errors (a pending
/// entry that cannot be saved) show in the error box and nothing moves. A
/// long search goes on between events, the bar saying so after a while;
/// Escape stops it, the current entry staying.
class LedgerFind : public QObject {
    Q_OBJECT

public:
    /// Adds the bar (named "FindBar1") and the keys to `window`.
    LedgerFind(QWidget& window, TTable& table, const TField& field, TDBGrid& grid);

    TFindBar* Bar() const { return m_bar; }
    /// Opens the bar with the keyboard in its field.
    void Open();
    /// Finds the next (forward) or previous entry holding the bar's text;
    /// with no text yet, opens the bar instead.
    void Find(bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void find(const QString& text, bool forward);
    void showFound(const QString& text, bool forward, std::optional<FindResult> result);
    /// The bar says a search runs, once it has run a while.
    void showSearching();
    void place();

    TTable& m_table;
    const TField& m_field;
    TDBGrid& m_grid;
    TFindBar* m_bar;
};

} // namespace vandrel
