#pragma once

// What the printing tests share: ledgers of numbered entries and the
// progress window of a run in progress.

#include <string>
#include <vector>

#include <QApplication>

#include "GuiLedger.h"
#include "platform/report/widgets/TQRProgressForm.h"

namespace vandrel::testing {

/// `count` entries dated 1 February 2026, "Asiento 1" onwards, Debe 1.5 and
/// Haber 3.
inline std::vector<LedgerEntry> NumberedEntries(int count)
{
    std::vector<LedgerEntry> out;
    for (int i = 1; i <= count; ++i) {
        out.push_back(Entry("2026-02-01", ("Asiento " + std::to_string(i)).c_str(), 1.5, 3.0));
    }
    return out;
}

/// The progress window on show, or null.
inline TQRProgressForm* ShownProgressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* p = qobject_cast<TQRProgressForm*>(w); p && p->isVisible()) {
            return p;
        }
    }
    return nullptr;
}

} // namespace vandrel::testing
