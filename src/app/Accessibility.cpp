#include "app/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

#include "platform/widgets/TDBGridAccessible.h"
#include "platform/widgets/TFindBar.h"

namespace vandrel {

namespace {

// A line a screen reader speaks as an alert each time it is shown: its
// text is its name.
class AnnouncementLine : public QAccessibleWidget {
public:
    explicit AnnouncementLine(QLabel* label)
        : QAccessibleWidget(label, QAccessible::AlertMessage)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Value) {
            return static_cast<const QLabel*>(object())->text();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("vandrel::TMainForm")) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    if (className == QLatin1String("vandrel::TPanel")) {
        return new QAccessibleWidget(widget, QAccessible::Pane);
    }
    if (className == QLatin1String("vandrel::TFindBar")) {
        return new QAccessibleWidget(widget, QAccessible::ToolBar);
    }
    if (className == QLatin1String("QLabel") && object->property(kAnnouncementProperty).toBool()) {
        return new AnnouncementLine(static_cast<QLabel*>(widget));
    }
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    QAccessible::installFactory(factory);
    InstallGridAccessibility();
}

} // namespace vandrel
