// Sums of values that clients report (listened milliseconds and the like):
// they stop at the largest 64-bit value instead of wrapping around.
#pragma once

#include <cstdint>
#include <limits>

namespace auralcrate::support {

inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace auralcrate::support
