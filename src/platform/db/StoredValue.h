#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel {

/// A column's value exactly as the file holds it: its storage class and its
/// bytes. A save compares the row with it to notice another program's change.
struct StoredValue {
    enum class Type {
        Null,
        Integer,
        Float,
        Text,
        Blob,
    };
    Type type = Type::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes; ///< text or blob
    bool operator==(const StoredValue&) const = default;
};

/// One row's bound columns as stored, in bound order.
using StoredRow = std::vector<StoredValue>;

} // namespace vandrel
