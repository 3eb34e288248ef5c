// A clock that tests move by hand.
#pragma once

#include <atomic>
#include <cstdint>

#include "support/clock.h"

namespace auralcrate::testsupport {

// Keeps the time as one atomic nanosecond count, so one thread can move it while others read.
// nowSeconds() drops the fraction: from the default start, advanceMillis(1500) raises it by 1 and
// nowNanos() by 1,500,000,000.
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

}  // namespace auralcrate::testsupport
