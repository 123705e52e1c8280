#include "report/TForm1.h"

namespace vandrel {

TForm1::TForm1(TTable& table, QWidget* parent)
    : QWidget(parent)
    , m_table(table)
{
    setObjectName(QStringLiteral("Form1"));
    hide();
}

} // namespace vandrel
