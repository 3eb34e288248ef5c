// Interpretation of a request's "Range" header for a file of known size.
// Only single byte ranges are served; anything else that is present is refused,
// so a client never gets a different part of the file than it asked for.
#pragma once

#include <cstdint>
#include <string_view>

namespace auralcrate::http {

struct ByteRange {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t last() const { return start + length - 1; }
};

enum class RangeOutcome {
    Whole,          // no range asked: send the whole file with 200
    Partial,        // one satisfiable range: 206 with "Content-Range"
    Unsatisfiable,  // malformed, several ranges, or outside the file: 416
};

struct RangeDecision {
    RangeOutcome outcome = RangeOutcome::Whole;
    ByteRange range;  // meaningful for Partial only
};

// header is the value of "Range" ("" when absent). Accepted forms (after
// "bytes=", unit case-insensitive): "first-last" (last clamped to the end),
// "first-" and "-suffix". Numbers too large for 64 bits saturate, which keeps
// their meaning (an end past the file is the end of the file).
RangeDecision decideRange(std::string_view header, std::int64_t size);

}  // namespace auralcrate::http
