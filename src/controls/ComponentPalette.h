#pragma once

#include <functional>
#include <vector>

#include <QString>

class QMetaObject;
class QWidget;

namespace vandrel {

/// One control class offered on the form designer's palette.
struct PaletteEntry {
    /// The palette page the class appears on.
    QString page;
    /// The class name form files use.
    QString className;
    /// The header a generated form includes for the class.
    QString includeFile;
    /// Creates an instance on parent.
    std::function<QWidget*(QWidget* parent)> create;
};

/// Adds the class of metaObject to page of the palette, or moves it there
/// with its new details if it is already registered.
void RegisterComponent(const QString& page, const QMetaObject& metaObject,
    const QString& includeFile, std::function<QWidget*(QWidget* parent)> create);

/// Every registered class, in order of first registration.
const std::vector<PaletteEntry>& RegisteredComponents();

} // namespace vandrel
