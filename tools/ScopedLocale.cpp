#include "ScopedLocale.h"

#include <clocale>

namespace vandrel {

ScopedLocale::ScopedLocale(const char* name)
    // The query names each category apart when they differ, in a form
    // setlocale takes back.
    : m_previous(std::setlocale(LC_ALL, nullptr))
{
    std::setlocale(LC_ALL, name);
}

ScopedLocale::~ScopedLocale()
{
    std::setlocale(LC_ALL, m_previous.c_str());
}

FormatSettings EnvironmentFormatSettings()
{
    const ScopedLocale environment("");
    return ReadFormatSettings();
}

} // namespace vandrel
