#pragma once

#include <cstdint>

namespace vandrel {

/// What the statements of one connection did: a test hook, so that what a
/// save costs is counted instead of timed.
struct SqlCounts {
    std::uint64_t prepared = 0; ///< statements prepared
    std::uint64_t rowsRead = 0; ///< rows the statements handed out
    bool operator==(const SqlCounts&) const = default;
};

} // namespace vandrel
