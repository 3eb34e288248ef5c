/*
 * Times each request around the rest of the chain and writes its log line once the response is
 * known. handle() takes latency from the monotonic clock, so a change of the wall clock, which
 * only feeds the time column, cannot distort it. One mutex covers both the cached clock text and
 * the call to the writer, so concurrent requests hand over their lines one at a time.
 */
#include "http/request_logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "http/queued_line_writer.h"

namespace auralcrate::http {
namespace {

constexpr std::int64_t kMicro = 1'000;
constexpr std::int64_t kMilli = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

// The fraction digits of value / 10^precision without trailing zeros, with
// the point; "" when the fraction is zero.
std::string fraction(std::uint64_t value, int precision) {
    // Digits are taken from the lowest up and put in front, and zeros are skipped until the first
    // other digit. With precision 6, 5000 skips three zeros, then gathers "5", "05", "005" and
    // gives ".005".
    std::string digits;
    bool significant = false;
    for (int i = 0; i < precision; ++i) {
        int digit = static_cast<int>(value % 10);
        significant = significant || digit != 0;
        if (significant) digits.insert(digits.begin(), static_cast<char>('0' + digit));
        value /= 10;
    }
    return digits.empty() ? "" : "." + digits;
}

// A cause may span lines (ffmpeg's output follows its error); the log keeps
// one line per request.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

std::uint64_t pow10(int n) {
    std::uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

std::size_t codePoints(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "15µs" counts as
        // 4 although it takes 5 bytes.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

std::string durationText(std::int64_t nanos) {
    bool negative = nanos < 0;
    // Negating the smallest int64 directly would overflow, so one is added before the negation and
    // again after the cast to unsigned.
    std::uint64_t u =
        negative ? static_cast<std::uint64_t>(-(nanos + 1)) + 1 : static_cast<std::uint64_t>(nanos);
    std::string text;
    if (u < static_cast<std::uint64_t>(kSecond)) {
        if (u == 0) return "0s";
        int precision;
        const char* unit;
        if (u < static_cast<std::uint64_t>(kMicro)) {
            precision = 0;
            unit = "ns";
        } else if (u < static_cast<std::uint64_t>(kMilli)) {
            precision = 3;
            unit = "µs";
        } else {
            precision = 6;
            unit = "ms";
        }
        // 1500 ns has precision 3: 1500 / 1000 gives "1", the remainder 500 gives ".5", and the
        // result is "1.5µs". For plain nanoseconds the divisor is 1 and the fraction is empty.
        text = std::to_string(u / pow10(precision)) + fraction(u % pow10(precision), precision) + unit;
    } else {
        // The text grows from the right. 3661.5 s gives "1.5s", then 61 minutes leave "1m1.5s",
        // then "1h1m1.5s". Hours are the largest unit and are not reduced further.
        std::string seconds = fraction(u % kSecond, 9) + "s";
        u /= kSecond;
        text = std::to_string(u % 60) + seconds;
        u /= 60;
        if (u > 0) {
            text = std::to_string(u % 60) + "m" + text;
            u /= 60;
            if (u > 0) text = std::to_string(u) + "h" + text;
        }
    }
    return negative ? "-" + text : text;
}

RequestLogger::LineWriter RequestLogger::standardOutput() {
    // One writer thread for the process; destroyed at exit after writing what it holds.
    static QueuedLineWriter writer([](std::string_view lines) {
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        // Flushing after each batch makes the lines appear promptly even when standard output is a
        // pipe or a file, which stdio buffers in full blocks.
        std::fflush(stdout);
    });
    return [](std::string_view line) { writer.write(line); };
}

RequestLogger::MonotonicNanos RequestLogger::steadyClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

RequestLogger::RequestLogger(LineWriter writer, const Clock& clock, MonotonicNanos monotonic)
    : writer_(std::move(writer)), clock_(clock), monotonic_(std::move(monotonic)) {}

std::string RequestLogger::clockText() {
    std::int64_t now = clock_.nowNanos();
    // The text is rebuilt when there is none, when it is half a second old, or when the wall clock
    // was set back. Without the last test a backward step would keep the old text until the clock
    // caught up.
    if (!haveClockText_ || now - clockTextAt_ >= kClockRefreshNanos || now < clockTextAt_) {
        std::time_t seconds = static_cast<std::time_t>(now / kSecond);
        std::tm tm{};
        localtime_r(&seconds, &tm);
        char buf[16];
        std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
        clockText_ = buf;
        clockTextAt_ = now;
        haveClockText_ = true;
    }
    return clockText_;
}

Response RequestLogger::handle(Request& request, const Next& next) {
    std::int64_t start = monotonic_();
    // Runs before the lock is taken, so a slow handler does not hold up other requests' log lines.
    // The router turns a handler's exception into a response, so it arrives here with its status
    // and error.
    Response response = next();
    // An admitted request is logged by the run that answers it.
    if (request.chainRun == ChainRun::Admitted) return response;
    std::string latency = durationText(monotonic_() - start);
    std::size_t width = codePoints(latency);
    // Padding goes by characters, not bytes: "15µs" gets 9 spaces. A longer latency is written
    // whole and widens its column.
    if (width < kLatencyWidth) latency.insert(0, kLatencyWidth - width, ' ');
    const std::string& path = request.rawPath.empty() ? request.path : request.rawPath;

    std::lock_guard lock(mutex_);
    std::string line = clockText() + " | " + std::to_string(response.status) + " | " + latency + " | " +
                       request.clientAddress + " | " + request.method + " | " + path + " | " +
                       (response.error.empty() ? "-" : oneLine(response.error)) + "\n";
    writer_(line);
    return response;
}

}  // namespace auralcrate::http
