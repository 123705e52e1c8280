/*
 * Holds the ledger report and a system printer in a hidden widget; table must outlive the report.
 */
#include "report/TForm1.h"

#include "report/QRvandrel.h"

namespace vandrel {

TForm1::TForm1(TTable& table, QWidget* parent)
    : QWidget(parent)
    , QuickRep1(LedgerReport(table))
    , m_systemPrinter(std::make_unique<SystemPrinter>())
{
    setObjectName(QStringLiteral("Form1"));
    hide();
}

TForm1::~TForm1() = default;

} // namespace vandrel
