#pragma once

#include <memory>

#include <QWidget>

#include "platform/report/TQuickRep.h"
#include "platform/report/widgets/PrintReport.h"
#include "platform/report/widgets/ReportPrinter.h"

namespace vandrel {

class TTable;

/// The report holder window: created hidden right after the main window and
/// never shown. It holds the ledger report `QuickRep1`, bound to the main
/// window's ledger data set without owning it.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(TTable& table, QWidget* parent = nullptr);
    ~TForm1() override;

    TQuickRep QuickRep1;

    /// The printers the report prints on: the system's unless a test puts
    /// its own in place (not owned; null restores the system's).
    ReportPrinter& Printer() const { return m_printer ? *m_printer : *m_systemPrinter; }
    void SetPrinter(ReportPrinter* printer) { m_printer = printer; }

    /// How often a run processes window messages at most (see PrintReport);
    /// tests set zero to have them processed before every row.
    std::chrono::milliseconds MessageInterval = kPrintMessageInterval;

private:
    std::unique_ptr<ReportPrinter> m_systemPrinter;
    ReportPrinter* m_printer = nullptr;
};

} // namespace vandrel
