// When one length falls short of another by more than rounding and encoder
// padding explain: by at least a tenth of the expected length and by at least
// half a second.
#pragma once

#include <cstdint>

namespace auralcrate::media {

inline constexpr double kShortfallFraction = 0.1;
inline constexpr std::int64_t kShortfallMinMs = 500;

inline bool fallsShort(std::int64_t expectedMs, std::int64_t actualMs) {
    const std::int64_t shortfall = expectedMs - actualMs;
    return shortfall >= kShortfallMinMs &&
           static_cast<double>(shortfall) >= kShortfallFraction * static_cast<double>(expectedMs);
}

}  // namespace auralcrate::media
