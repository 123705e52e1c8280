/*
 * Keeps one process-wide list of control classes, unique by class name, which RegisterComponent
 * fills or updates and RegisteredComponents hands out by reference.
 */
#include "controls/ComponentPalette.h"

#include <algorithm>

#include <QMetaObject>

namespace vandrel {

namespace {

std::vector<PaletteEntry>& palette()
{
    // Made on first use, so registering during static initialisation finds it ready.
    static std::vector<PaletteEntry> entries;
    return entries;
}

} // namespace

void RegisterComponent(const QString& page, const QMetaObject& metaObject,
    const QString& includeFile, std::function<QWidget*(QWidget* parent)> create)
{
    PaletteEntry entry { page, QString::fromLatin1(metaObject.className()), includeFile,
        std::move(create) };
    auto& entries = palette();
    // A known class is overwritten in place and keeps its position.
    const auto found = std::find_if(entries.begin(), entries.end(),
        [&](const PaletteEntry& e) { return e.className == entry.className; });
    if (found != entries.end()) {
        *found = std::move(entry);
    } else {
        entries.push_back(std::move(entry));
    }
}

const std::vector<PaletteEntry>& RegisteredComponents()
{
    return palette();
}

} // namespace vandrel
