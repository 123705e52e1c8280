#include "VandrelResources.h"

#include <QPixmap>

// Q_INIT_RESOURCE names a function at global scope, so it cannot be used
// inside the namespace. Calling it from here also keeps the linker from
// dropping the compiled pictures out of the static library.
static void initVandrelResources()
{
    Q_INIT_RESOURCE(vandrel);
}

// The same drawings compiled in as the C arrays an XPM file is. Read from
// the resource paths, Qt asks every image plugin installed whether it reads
// XPM before it uses its own reader, loading each with the libraries it
// needs (SVG, JPEG) at start; the arrays go to that reader directly.
namespace pictures {
#include "imprimir.xpm"
#include "vandrel-16.xpm"
#include "vandrel-24.xpm"
#include "vandrel.xpm"
} // namespace pictures

namespace vandrel {

void InitResources()
{
    static const bool done = (initVandrelResources(), true);
    (void)done;
}

QIcon WindowIcon()
{
    InitResources();
    // Each size as drawn for it, so that a title bar's 16 px icon is no
    // blurred 32 px one.
    QIcon icon;
    for (const char* const* drawing :
        { pictures::vandrel_16, pictures::vandrel_24, pictures::vandrel }) {
        icon.addPixmap(QPixmap::fromImage(QImage(drawing)));
    }
    return icon;
}

QImage PrintButtonGlyph()
{
    InitResources();
    return QImage(pictures::imprimir);
}

} // namespace vandrel
