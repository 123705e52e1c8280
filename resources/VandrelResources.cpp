#include "VandrelResources.h"

// Q_INIT_RESOURCE names a function at global scope, so it cannot be used
// inside the namespace. Calling it from here also keeps the linker from
// dropping the compiled pictures out of the static library.
static void initVandrelResources()
{
    Q_INIT_RESOURCE(vandrel);
}

namespace vandrel {

void InitResources()
{
    static const bool done = (initVandrelResources(), true);
    (void)done;
}

QIcon WindowIcon()
{
    InitResources();
    return QIcon(QString::fromLatin1(kWindowIconPath));
}

QImage PrintButtonGlyph()
{
    InitResources();
    return QImage(QString::fromLatin1(kPrintGlyphPath));
}

} // namespace vandrel
