#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vandrel {

/// One field's value in a record buffer: empty (null), an integer, a
/// floating value (amounts and dates as TDateTime) or UTF-8 text.
using FieldValue = std::variant<std::monostate, std::int64_t, double, std::string>;

/// A record buffer: one value per field of the data set, in field order,
/// calculated fields included.
using RecordBuffer = std::vector<FieldValue>;

inline bool IsNullValue(const FieldValue& v)
{
    return std::holds_alternative<std::monostate>(v);
}

} // namespace vandrel
