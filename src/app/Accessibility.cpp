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

// A label kept hidden only to name its buddy (a check box cannot be one's
// label): a reader gets its text through the buddy's labelled-by relation,
// and must not meet it a second time as a control of its own.
bool namesOnly(const QObject* object)
{
    const auto* label = qobject_cast<const QLabel*>(object);
    return label && label->isHidden() && label->buddy();
}

// A pane whose children are its controls, less the labels that only name.
class Pane : public QAccessibleWidget {
public:
    explicit Pane(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Pane)
    {
    }

    int childCount() const override { return static_cast<int>(shown().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QAccessibleInterface*> children = shown();
        return index >= 0 && index < children.size() ? children.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return static_cast<int>(shown().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> shown() const
    {
        QList<QAccessibleInterface*> children;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* c = QAccessibleWidget::child(i);
            if (c && !namesOnly(c->object())) {
                children.append(c);
            }
        }
        return children;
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
        return new Pane(widget);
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
