/*
 * The factory registered here answers for two classes by their meta-object names and returns null
 * for the rest, which leaves those to Qt's other factories and built-in interfaces.
 */
#include "app/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace vandrel {

namespace {

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    // Valid only because isWidgetType was checked above.
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("vandrel::TMainForm")) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    if (className == QLatin1String("vandrel::TPanel")) {
        return new QAccessibleWidget(widget, QAccessible::Pane);
    }
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    QAccessible::installFactory(factory);
}

} // namespace vandrel
