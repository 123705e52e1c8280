#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/locale/Errors.h"

namespace vandrel {

/// An error of the table engine or of the data set: its text is the engine's
/// (or the data set's) own, shown as it stands in the error box.
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(const std::string& message, int engineCode = 0)
        : Exception(message)
        , m_engineCode(engineCode)
    {
    }

    /// The storage engine's result code (SQLite's extended code), 0 when the
    /// error is the data set's own.
    int EngineCode() const { return m_engineCode; }

private:
    int m_engineCode;
};

/// Fills the "%s" holes of a message in order, as the data set's texts are written.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

} // namespace vandrel
