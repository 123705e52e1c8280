#pragma once

#include <cstdint>
#include <optional>

namespace vandrel {

/// A money amount as a signed 64-bit count of ten-thousandths: added and
/// subtracted exactly. Values come from and go to 8-byte floating amounts.
struct Currency {
    std::int64_t value = 0; ///< the amount times 10,000

    static constexpr double scale = 10000.0;

    /// The amount times 10,000 rounded to the nearest integer, an exact half
    /// to the even neighbour; nullopt when that lies outside the int64 range
    /// (or the amount is not a number).
    static std::optional<Currency> fromDouble(double amount);

    /// The amount as a floating value (value / 10,000).
    double toDouble() const { return static_cast<double>(value) / scale; }

    /// a - b, or nullopt when the exact difference does not fit.
    static std::optional<Currency> subtract(Currency a, Currency b);

    /// a + b, or nullopt when the exact sum does not fit.
    static std::optional<Currency> add(Currency a, Currency b);

    friend bool operator==(Currency, Currency) = default;
};

} // namespace vandrel
