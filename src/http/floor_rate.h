// The floor rate a request head or body must keep, so that a trickle holds a
// connection and a few bytes for a bounded time, never a thread. After a
// grace from its first byte, it must go on arriving at the rate; bytes sent
// ahead of it earn credit up to `window` past the latest bytes, no more, so
// a fast start buys no hours of trickling later (what counts is what came
// lately).
#pragma once

#include <chrono>
#include <cstdint>

namespace auralcrate::http {

struct FloorRate {
    std::uint64_t bytesPerSecond = 1024;
    std::chrono::milliseconds grace{10'000};
    std::chrono::milliseconds window{10'000};
};

// One head's or body's arrival measured against the floor.
class FloorPace {
public:
    using Clock = std::chrono::steady_clock;

    FloorPace() = default;
    FloorPace(const FloorRate& rate, Clock::time_point start);

    void arrived(std::uint64_t bytes, Clock::time_point now);
    // When the arrival falls below the floor unless more comes first.
    Clock::time_point deadline() const { return paidUntil_; }

private:
    FloorRate rate_;
    Clock::time_point start_{};
    Clock::time_point paidUntil_{};
};

}  // namespace auralcrate::http
