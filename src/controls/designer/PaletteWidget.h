/*
 * Declares the adapter that presents a palette entry as a designer custom widget; its answers all
 * come from the entry or are fixed.
 */
#pragma once

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include "controls/ComponentPalette.h"

/// The designer's view of one registered control class.
class PaletteWidget : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    PaletteWidget(vandrel::PaletteEntry entry, QObject* parent);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget* createWidget(QWidget* parent) override;
    QString domXml() const override;

private:
    // Held by value, so the adapter does not depend on the list it was built from.
    vandrel::PaletteEntry m_entry;
};
