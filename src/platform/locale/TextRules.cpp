#include "platform/locale/TextRules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/locale/Currency.h"

namespace vandrel {

namespace {

// The places of the number, the symbol and the minus sign, one row per
// format code: '1' the number, '$' the symbol, '-' the sign; anything else
// stands for itself.
constexpr std::array<std::string_view, 4> positiveCurrencyPatterns = {
    "$1",
    "1$",
    "$ 1",
    "1 $",
};
constexpr std::array<std::string_view, 16> negativeCurrencyPatterns = {
    "($1)",
    "-$1",
    "$-1",
    "$1-",
    "(1$)",
    "-1$",
    "1-$",
    "1$-",
    "-1 $",
    "-$ 1",
    "1 $-",
    "$ 1-",
    "$ -1",
    "1- $",
    "($ 1)",
    "(1 $)",
};

constexpr int significantDigits = 15;

// A decimal value as 0.d1d2d3... x 10^exponent: so `exponent` is the count
// of digits before the decimal point (zero or less for values below 1).
// No leading or trailing zeros are kept in `digits`; empty means zero.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

void dropTrailingZeros(DecimalDigits& d)
{
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    if (d.digits.empty()) {
        d.negative = false;
        d.exponent = 0;
    }
}

// value rounded to 15 significant digits (to_chars rounds the exact binary
// value, so a double that is a hair below a decimal half stays below).
DecimalDigits roundToSignificant(double value)
{
    DecimalDigits d;
    d.negative = std::signbit(value);
    if (value == 0.0) {
        d.negative = false;
        return d;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
        std::chars_format::scientific, significantDigits - 1);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') {
            d.digits += text[i];
        }
    }
    int exponent = 0;
    const char* from = text.data() + e + 1;
    if (*from == '+') {
        ++from;
    }
    std::from_chars(from, text.data() + text.size(), exponent);
    d.exponent = exponent + 1;
    dropTrailingZeros(d);
    return d;
}

// Rounds the decimal digits to `decimals` places, a half away from zero: the
// digits are already decimal, so 2.675 ends in ...8 as written.
void roundToDecimals(DecimalDigits& d, int decimals)
{
    const long keep = static_cast<long>(d.exponent) + decimals;
    if (keep >= static_cast<long>(d.digits.size())) {
        return;
    }
    if (keep < 0) {
        d.digits.clear();
        dropTrailingZeros(d);
        return;
    }
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        std::size_t i = d.digits.size();
        while (i > 0 && d.digits[i - 1] == '9') {
            d.digits[--i] = '0';
        }
        if (i == 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[i - 1];
        }
    }
    dropTrailingZeros(d);
}

char digitAt(const DecimalDigits& d, long position)
{
    return position >= 0 && position < static_cast<long>(d.digits.size())
        ? d.digits[static_cast<std::size_t>(position)]
        : '0';
}

std::string integerPart(const DecimalDigits& d, const std::string& thousands)
{
    if (d.exponent <= 0) {
        return "0";
    }
    std::string out;
    for (long i = 0; i < d.exponent; ++i) {
        if (i > 0 && (d.exponent - i) % 3 == 0) {
            out += thousands;
        }
        out += digitAt(d, i);
    }
    return out;
}

std::string fractionPart(const DecimalDigits& d, int decimals)
{
    std::string out;
    for (int i = 0; i < decimals; ++i) {
        out += digitAt(d, static_cast<long>(d.exponent) + i);
    }
    return out;
}

int clampedDecimals(const FormatSettings& fs)
{
    return std::clamp(fs.CurrencyDecimals, 0, 30);
}

const std::string& decimalSeparatorOf(const FormatSettings& fs)
{
    static const std::string point = ".";
    return fs.DecimalSeparator.empty() ? point : fs.DecimalSeparator;
}

std::optional<std::string> nonFiniteText(double value)
{
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    return std::nullopt;
}

// The value as a fixed-point number: 15 significant digits, then `decimals`
// places, grouped by `thousands` (empty for none).
DecimalDigits fixedDigits(double value, int decimals)
{
    DecimalDigits d = roundToSignificant(value);
    roundToDecimals(d, decimals);
    return d;
}

std::string fixedNumber(
    const DecimalDigits& d, int decimals, const std::string& thousands, const FormatSettings& fs)
{
    std::string out = integerPart(d, thousands);
    if (decimals > 0) {
        out += decimalSeparatorOf(fs);
        out += fractionPart(d, decimals);
    }
    return out;
}

bool isBlankChar(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlankChar(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlankChar(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string FormatCurrencyText(double amount, const FormatSettings& fs)
{
    if (auto special = nonFiniteText(amount)) {
        return *special;
    }
    const int decimals = clampedDecimals(fs);
    const DecimalDigits d = fixedDigits(amount, decimals);
    const std::string number = fixedNumber(d, decimals, fs.ThousandSeparator, fs);

    std::string_view pattern;
    if (d.negative) {
        const bool known = fs.NegCurrFormat >= 0
            && fs.NegCurrFormat < static_cast<int>(negativeCurrencyPatterns.size());
        pattern = negativeCurrencyPatterns[known ? fs.NegCurrFormat : 1];
    } else {
        const bool known = fs.CurrencyFormat >= 0
            && fs.CurrencyFormat < static_cast<int>(positiveCurrencyPatterns.size());
        pattern = positiveCurrencyPatterns[known ? fs.CurrencyFormat : 0];
    }
    std::string out;
    for (char c : pattern) {
        switch (c) {
        case '1':
            out += number;
            break;
        case '$':
            out += fs.CurrencyString;
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string FormatFixedText(double amount, const FormatSettings& fs)
{
    if (auto special = nonFiniteText(amount)) {
        return *special;
    }
    const int decimals = clampedDecimals(fs);
    const DecimalDigits d = fixedDigits(amount, decimals);
    std::string text = d.negative ? "-" : "";
    text += fixedNumber(d, decimals, "", fs);
    return text;
}

std::string FormatGeneralNumber(double value, const FormatSettings& fs)
{
    if (auto special = nonFiniteText(value)) {
        return *special;
    }
    const DecimalDigits d = roundToSignificant(value);
    if (d.digits.empty()) {
        return "0";
    }
    // Positional for every magnitude: past the 15th digit come zeros, and a
    // text too wide for where it goes is that place's concern.
    std::string out = d.negative ? "-" : "";
    const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
    return out + fixedNumber(d, decimals, "", fs);
}

namespace {

// Whole digits grouped by ThousandSeparator every three from the right.
std::string groupedDigits(std::string_view whole, const FormatSettings& fs)
{
    std::string text;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            text += fs.ThousandSeparator;
        }
        text += whole[i];
    }
    return text;
}

} // namespace

std::string FormatAmountText(
    TenThousandths amount, const FormatSettings& fs, AmountDecimals decimals)
{
    const bool negative = amount < 0;
    TenThousandths magnitude = negative ? -amount : amount;
    const int minimum = std::clamp(fs.CurrencyDecimals, 0, 4);
    int kept = 4;
    if (decimals == AmountDecimals::Currency) {
        TenThousandths unit = 1;
        for (int i = minimum; i < 4; ++i) {
            unit *= 10;
        }
        magnitude = (magnitude + unit / 2) / unit * unit;
        kept = minimum;
    } else {
        TenThousandths unit = 10;
        while (kept > minimum && magnitude % unit == 0) {
            --kept;
            unit *= 10;
        }
    }
    auto digitsOf = [](TenThousandths n) {
        std::string digits;
        do {
            digits += static_cast<char>('0' + static_cast<int>(n % 10));
            n /= 10;
        } while (n > 0);
        std::reverse(digits.begin(), digits.end());
        return digits;
    };
    std::string text = negative && magnitude != 0 ? "-" : "";
    text += groupedDigits(digitsOf(magnitude / 10000), fs);
    if (kept > 0) {
        std::string fraction = digitsOf(magnitude % 10000);
        fraction.insert(0, 4 - fraction.size(), '0');
        text += fs.DecimalSeparator + fraction.substr(0, static_cast<std::size_t>(kept));
    }
    return text;
}

std::string FormatStoredAmountText(double amount, const FormatSettings& fs)
{
    if (auto special = nonFiniteText(amount)) {
        return *special;
    }
    if (const auto currency = Currency::fromDouble(amount)) {
        return FormatAmountText(currency->value, fs, AmountDecimals::Kept);
    }
    // Past Currency no exact ten-thousandths are short: 1E300 would be 301
    // digits. The shortest text that reads back as the stored value is, in
    // positional form or with an exponent, whichever is shorter.
    std::array<char, 32> buffer {};
    const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), amount).ptr;
    std::string_view shortest(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    std::string text;
    if (shortest.front() == '-') {
        text += '-';
        shortest.remove_prefix(1);
    }
    const std::size_t exponentAt = std::min(shortest.find('e'), shortest.size());
    const std::string_view exponent = shortest.substr(exponentAt);
    const std::string_view mantissa = shortest.substr(0, exponentAt);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    std::string fraction(mantissa.substr(std::min(point + 1, mantissa.size())));
    if (exponent.empty()) {
        // Positional, it reads as every other amount of a message does.
        text += groupedDigits(mantissa.substr(0, point), fs);
        const auto minimum = static_cast<std::size_t>(std::clamp(fs.CurrencyDecimals, 0, 4));
        fraction.resize(std::max(fraction.size(), minimum), '0');
    } else {
        text += mantissa.substr(0, point);
    }
    if (!fraction.empty()) {
        text += fs.DecimalSeparator + fraction;
    }
    return text += exponent;
}

std::optional<double> ParseAmountText(std::string_view text, const FormatSettings& fs)
{
    const std::string_view s = trimBlanks(text);
    const std::string& separator = decimalSeparatorOf(fs);

    // The number is copied in the one form from_chars reads: an optional
    // '-', digits, '.', digits, 'e', exponent.
    std::string normal;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') {
            normal += '-';
        }
        ++i;
    }
    long mantissaDigits = 0;
    long integerDigits = 0;
    long firstNonZero = -1; // index among the mantissa digits
    bool seenSeparator = false;
    while (i < s.size()) {
        if (isDigit(s[i])) {
            if (firstNonZero < 0 && s[i] != '0') {
                firstNonZero = mantissaDigits;
            }
            if (!seenSeparator) {
                ++integerDigits;
            }
            ++mantissaDigits;
            normal += s[i++];
        } else if (!seenSeparator && s.substr(i).starts_with(separator)) {
            seenSeparator = true;
            normal += '.';
            i += separator.size();
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) {
        return std::nullopt;
    }
    long exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        normal += 'e';
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            normal += s[i++];
        }
        const std::size_t firstDigit = i;
        while (i < s.size() && isDigit(s[i])) {
            if (exponent < 1'000'000) {
                exponent = exponent * 10 + (s[i] - '0');
            }
            normal += s[i++];
        }
        if (i == firstDigit) {
            return std::nullopt;
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (i != s.size()) {
        return std::nullopt;
    }

    double value = 0.0;
    const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is not a value. The value is
        // about 0.d x 10^magnitude, d its first non-zero digit.
        const long magnitude = integerDigits - firstNonZero + exponent;
        if (magnitude < 0) {
            return normal.front() == '-' ? -0.0 : 0.0;
        }
        return std::nullopt;
    }
    if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()
        || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool IsBlank(std::string_view text)
{
    return trimBlanks(text).empty();
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace vandrel
