#pragma once

#include <stdexcept>
#include <string>

namespace vandrel {

/// Base of every error the program raises; its message is shown as it stands.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

/// A text that cannot be read as the value asked for, or a value out of range.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

} // namespace vandrel
