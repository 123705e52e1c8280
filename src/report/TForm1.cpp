#include "report/TForm1.h"

#include "report/QRvandrel.h"

namespace vandrel {

TForm1* Form1 = nullptr;

TForm1::TForm1(TTable& table, QWidget* parent)
    : QWidget(parent)
    , QuickRep1(LedgerReport(table))
    , m_table(table)
    , m_systemPrinter(std::make_unique<SystemPrinter>())
{
    setObjectName(QStringLiteral("Form1"));
    hide();
    Form1 = this;
}

TForm1::~TForm1()
{
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

} // namespace vandrel
