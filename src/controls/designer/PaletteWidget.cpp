/*
 * Answers the designer's questions about one control class from its palette entry. The texts are
 * copied from the entry, and widgets come from its create function, both for the form and for the
 * sample that domXml measures.
 */
#include "PaletteWidget.h"

#include <memory>

#include <QIcon>
#include <QWidget>

PaletteWidget::PaletteWidget(vandrel::PaletteEntry entry, QObject* parent)
    : QObject(parent)
    , m_entry(std::move(entry))
{
}

QString PaletteWidget::name() const
{
    return m_entry.className;
}

QString PaletteWidget::group() const
{
    return m_entry.page;
}

QString PaletteWidget::toolTip() const
{
    return m_entry.className;
}

QString PaletteWidget::whatsThis() const
{
    return QString();
}

QString PaletteWidget::includeFile() const
{
    return m_entry.includeFile;
}

QIcon PaletteWidget::icon() const
{
    return QIcon();
}

bool PaletteWidget::isContainer() const
{
    return false;
}

QWidget* PaletteWidget::createWidget(QWidget* parent)
{
    return m_entry.create(parent);
}

QString PaletteWidget::domXml() const
{
    // A new instance's own size becomes the size it is dropped with, and its
    // name is the class stem with a number, which designer counts up.
    const std::unique_ptr<QWidget> sample(m_entry.create(nullptr));
    QString stem = m_entry.className;
    // One leading T is dropped, so "TDigitNum" gives the object name "DigitNum1".
    if (stem.startsWith(QLatin1Char('T'))) {
        stem.remove(0, 1);
    }
    // The two strings are filled in by one arg call, so a percent sign in the class name could not
    // be taken for a later placeholder. The sample is deleted on return.
    return QStringLiteral("<ui language=\"c++\">\n"
                          " <widget class=\"%1\" name=\"%2\">\n"
                          "  <property name=\"geometry\">\n"
                          "   <rect><x>0</x><y>0</y><width>%3</width><height>%4</height></rect>\n"
                          "  </property>\n"
                          " </widget>\n"
                          "</ui>\n")
        .arg(m_entry.className, stem + QLatin1Char('1'))
        .arg(sample->width())
        .arg(sample->height());
}
