// Injectable time sources, so expiry, windows and periods are testable
// without sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace auralcrate {

// Wall-clock time in Unix seconds (and nanoseconds where needed).
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowSeconds() const = 0;
    virtual std::int64_t nowNanos() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t nowSeconds() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t nowNanos() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // The process-wide instance used where nothing else is injected.
    static const SystemClock& instance() {
        static const SystemClock clock;
        return clock;
    }
};

inline std::int64_t unixNow() {
    return SystemClock::instance().nowSeconds();
}

}  // namespace auralcrate
