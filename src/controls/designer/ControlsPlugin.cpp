/*
 * Turns the registered palette entries into designer widgets, built once in the constructor and
 * handed out as a list.
 */
#include "ControlsPlugin.h"

#include "PaletteWidget.h"
#include "controls/ComponentPalette.h"
#include "controls/DigitNum.h"

ControlsPlugin::ControlsPlugin(QObject* parent)
    : QObject(parent)
{
    // Registration comes first, since the loop sees just what is registered by then.
    Digitnum::Register();
    for (const vandrel::PaletteEntry& entry : vandrel::RegisteredComponents()) {
        // The plugin is the parent and so deletes these objects; the list holds plain pointers.
        m_widgets.append(new PaletteWidget(entry, this));
    }
}

QList<QDesignerCustomWidgetInterface*> ControlsPlugin::customWidgets() const
{
    return m_widgets;
}
