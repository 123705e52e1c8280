#pragma once

#include "platform/base/Exception.h"

namespace vandrel {

/// A text that cannot be read as the value asked for, or a value out of range.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

} // namespace vandrel
