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

} // namespace vandrel
