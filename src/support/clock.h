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

// A clock that tests move by hand.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t seconds = 1'700'000'000) : nanos_(seconds * 1'000'000'000) {}
    std::int64_t nowSeconds() const override { return nanos_ / 1'000'000'000; }
    std::int64_t nowNanos() const override { return nanos_; }
    void advanceSeconds(std::int64_t s) { nanos_ += s * 1'000'000'000; }
    void setSeconds(std::int64_t s) { nanos_ = s * 1'000'000'000; }
    void advanceMillis(std::int64_t ms) { nanos_ += ms * 1'000'000; }

private:
    std::atomic<std::int64_t> nanos_;
};

inline std::int64_t unixNow() { return SystemClock::instance().nowSeconds(); }

}  // namespace auralcrate
