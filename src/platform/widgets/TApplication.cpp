/*
 * Reports an exception that escapes event delivery in the error box, so that the event loop
 * carries on.
 */
#include "platform/widgets/TApplication.h"

#include "platform/widgets/ErrorBox.h"

namespace vandrel {

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

void TApplication::SetTitle(const QString& title)
{
    m_title = title;
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Rethrows the active exception to learn its type, so it must stay inside the catch block.
        ShowCurrentException();
    }
    return false;
}

TApplication* TApplication::Instance()
{
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

} // namespace vandrel
