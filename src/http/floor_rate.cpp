#include "http/floor_rate.h"

#include <algorithm>

namespace auralcrate::http {

FloorPace::FloorPace(const FloorRate& rate, Clock::time_point start)
    : rate_(rate), start_(start), paidUntil_(start + rate.grace) {}

void FloorPace::arrived(std::uint64_t bytes, Clock::time_point now) {
    const std::uint64_t rate = std::max<std::uint64_t>(rate_.bytesPerSecond, 1);
    const auto window = std::chrono::duration_cast<Clock::duration>(rate_.window);
    // Each byte pays for 1/rate s of the floor; the credit reaches at most
    // a window past the latest bytes (or past the grace, while it lasts).
    const Clock::time_point cap = std::max(now, start_ + rate_.grace) + window;
    const Clock::duration horizon = cap - std::max(paidUntil_, now);
    if (horizon <= Clock::duration::zero()) {
        paidUntil_ = std::max(paidUntil_, cap);
        return;
    }
    // Counted in the bytes the horizon is worth, so no product overflows.
    const auto horizonNanos =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(horizon).count());
    const std::uint64_t worth =
        horizonNanos / 1'000'000'000 * rate + horizonNanos % 1'000'000'000 * rate / 1'000'000'000;
    const Clock::time_point from = std::max(paidUntil_, now);
    if (bytes >= worth) {
        paidUntil_ = cap;
        return;
    }
    paidUntil_ = from + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::nanoseconds(bytes * 1'000'000'000 / rate));
}

}  // namespace auralcrate::http
