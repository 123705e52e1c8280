#pragma once

#include <initializer_list>

namespace vandrel {

/// How a data set's filter compares text.
enum class TFilterOption {
    foCaseInsensitive, ///< text comparisons ignore case
};

/// A set of filter options; empty by default.
class TFilterOptions {
public:
    constexpr TFilterOptions() = default;
    constexpr TFilterOptions(std::initializer_list<TFilterOption> options)
    {
        for (TFilterOption o : options) {
            Include(o);
        }
    }

    constexpr bool Contains(TFilterOption option) const { return (m_bits & bit(option)) != 0; }
    constexpr TFilterOptions& Include(TFilterOption option)
    {
        m_bits |= bit(option);
        return *this;
    }

    friend constexpr bool operator==(TFilterOptions, TFilterOptions) = default;

private:
    static constexpr unsigned bit(TFilterOption option)
    {
        return 1u << static_cast<unsigned>(option);
    }
    unsigned m_bits = 0;
};

} // namespace vandrel
