#pragma once

// The process locale is the whole process's: the C library's number and
// date functions read it. A subcommand that needs the environment's locale
// for a moment gives the locale back as it found it, so that whatever runs
// after it in the same process (the unit tests, a second subcommand) reads
// numbers as before.

#include <string>

#include "platform/locale/FormatSettings.h"

namespace vandrel {

/// Sets every category of the process locale to `name` ("" the
/// environment's) for its lifetime, then gives back the locale it found,
/// category by category. A name the C library does not know leaves the
/// locale as it was. Not thread-safe (setlocale).
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::string m_previous;
};

/// The regional settings of the environment's locale (LANG, LC_ALL and the
/// rest, as ReadFormatSettings reads them), the process locale left as it
/// was.
FormatSettings EnvironmentFormatSettings();

} // namespace vandrel
