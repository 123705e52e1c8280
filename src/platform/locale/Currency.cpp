#include "platform/locale/Currency.h"

#include <cmath>

namespace vandrel {

namespace {

// From 2^52 on every double is whole; 2^63 is the first magnitude outside int64.
constexpr double two52 = 4503599627370496.0;
constexpr double two63 = 9223372036854775808.0;

} // namespace

std::optional<Currency> Currency::fromDouble(double amount)
{
    if (!std::isfinite(amount)) {
        return std::nullopt;
    }
    // The rounded product alone can land on a half (or leave one) that the
    // exact product does not: 0.00015 is stored a little below 0.00015, and
    // its product rounds up to 1.5 exactly. fma gives the rounding error of
    // the product, so product + error is the exact amount times 10,000.
    const double product = amount * scale;
    const double error = std::fma(amount, scale, -product);
    if (!(std::fabs(product) < two63)) {
        return std::nullopt;
    }

    std::int64_t whole = 0;
    if (std::fabs(product) < two52) {
        const double below = std::floor(product);
        if (product - below == 0.5 && error != 0.0) {
            // The exact value lies off the half, on the side the error says.
            whole = static_cast<std::int64_t>(error > 0.0 ? below + 1.0 : below);
        } else {
            // nearbyint in the default rounding mode sends an exact half to even.
            whole = static_cast<std::int64_t>(std::nearbyint(product));
        }
    } else {
        // product is whole here and the error at most half its spacing, so
        // the error alone decides the rounding; an exact half of it goes to
        // the even result.
        whole = static_cast<std::int64_t>(product);
        const double errorFloor = std::floor(error);
        const double errorFraction = error - errorFloor;
        auto correction = static_cast<std::int64_t>(errorFloor);
        if (errorFraction > 0.5 || (errorFraction == 0.5 && (whole + correction) % 2 != 0)) {
            ++correction;
        }
        if (__builtin_add_overflow(whole, correction, &whole)) {
            return std::nullopt;
        }
    }
    return Currency { whole };
}

std::optional<Currency> Currency::subtract(Currency a, Currency b)
{
    Currency result;
    if (__builtin_sub_overflow(a.value, b.value, &result.value)) {
        return std::nullopt;
    }
    return result;
}

std::optional<Currency> Currency::add(Currency a, Currency b)
{
    Currency result;
    if (__builtin_add_overflow(a.value, b.value, &result.value)) {
        return std::nullopt;
    }
    return result;
}

} // namespace vandrel
