// The request log: one line per request on standard output,
// "time | status | latency | client | method | path | error".
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "http/router.h"
#include "support/clock.h"

namespace auralcrate::http {

// A duration as Go writes it: "0s", "850ns", "15µs", "1.234567ms", "1.5s", "1m2.5s".
std::string durationText(std::int64_t nanos);

class RequestLogger {
public:
    // Receives each finished line (with its line feed), one call at a time.
    using LineWriter = std::function<void(std::string_view line)>;
    // Nanoseconds of a monotonic clock, for latencies.
    using MonotonicNanos = std::function<std::int64_t()>;

    // The clock text is refreshed at most this often.
    static constexpr std::int64_t kClockRefreshNanos = 500'000'000;
    // Latencies are right-aligned in this many characters.
    static constexpr std::size_t kLatencyWidth = 13;

    // Standard output, written by one thread from a bounded queue.
    static LineWriter standardOutput();
    static MonotonicNanos steadyClock();

    explicit RequestLogger(LineWriter writer = standardOutput(), const Clock& clock = SystemClock::instance(),
                           MonotonicNanos monotonic = steadyClock());

    Response handle(Request& request, const Next& next);
    // The logger as a middleware; the logger must outlive the router using it.
    // It never waits as long as its line writer does not (standardOutput()
    // queues, and drops a line rather than wait when the queue is full).
    NonWaitingMiddleware middleware() {
        return {[this](Request& request, const Next& next) { return handle(request, next); }};
    }

private:
    std::string clockText();  // under mutex_

    LineWriter writer_;
    const Clock& clock_;
    MonotonicNanos monotonic_;
    std::mutex mutex_;
    std::string clockText_;
    std::int64_t clockTextAt_ = 0;
    bool haveClockText_ = false;
};

}  // namespace auralcrate::http
