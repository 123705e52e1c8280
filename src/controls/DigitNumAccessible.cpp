/*
 * Gives assistive tools a view of a TDigitNum through Qt's accessibility layer. InstallAccessible
 * hands Qt the factory, which builds an adapter when asked about a widget of that class. The
 * adapter stores no number of its own: its value and text calls read the control afresh. News
 * travels the other way through ValueChanged, which has to be called once the control already
 * holds its new number.
 */
#include "controls/DigitNumAccessible.h"

#include <climits>

#include <QAccessible>
#include <QAccessibleWidget>

#include "controls/DigitNum.h"

namespace Digitnum {

namespace {

// Read as Qt reads its own LCD number: static text whose name is the number
// shown, with the number as a value and as text besides, since the segments
// themselves say nothing to a screen reader.
class AccessibleDigitNum : public QAccessibleWidget,
                           public QAccessibleValueInterface,
                           public QAccessibleTextInterface {
public:
    explicit AccessibleDigitNum(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The casts matter because the result is a void pointer: each interface is a separate base
        // at its own address, so returning plain "this" would hand Qt the wrong one.
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins over the number for Name, while Value gives the number
        // whatever the name is.
        if (t == QAccessible::Value
            || (t == QAccessible::Name && widget()->accessibleName().isEmpty())) {
            return shown();
        }
        return QAccessibleWidget::text(t);
    }

    // The value: what the control holds, never set from outside.
    QVariant currentValue() const override { return control().Value(); }
    void setCurrentValue(const QVariant&) override { }
    QVariant maximumValue() const override { return INT_MAX; }
    QVariant minimumValue() const override { return INT_MIN; }
    QVariant minimumStepSize() const override { return 1; }

    // The text: the number, read only, nothing selected.
    void selection(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive, so it is turned into a length: for "-125", offsets 1 and 3
        // give "12".
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    // This cast is unchecked and relies on the factory's test of the class name.
    const TDigitNum& control() const { return *static_cast<const TDigitNum*>(widget()); }
    QString shown() const { return QString::number(control().Value()); }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Qt asks again with each base class name, so a class derived from TDigitNum also gets here. A
    // null result leaves the object to other factories.
    if (className == QLatin1String("TDigitNum") && object && object->isWidgetType()) {
        return new AccessibleDigitNum(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

void InstallAccessible()
{
    // The static initialiser runs on the first call alone, which keeps the factory from being
    // installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void ValueChanged(TDigitNum& control)
{
    if (!QAccessible::isActive()) {
        return;
    }
    // Two events go out because the number is the value and, on an unnamed control, the name as
    // well.
    QAccessibleValueChangeEvent value(&control, control.Value());
    QAccessible::updateAccessibility(&value);
    QAccessibleEvent name(&control, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
}

} // namespace Digitnum
