// The one way JSON from outside the process is read: request bodies, stored
// payloads, the answers of outside services and the reports of outside tools.
//
// What reading may build is bounded while the text is read, and the reader
// stops at the first step past a bound, before it builds that step:
//  - nesting: copying, comparing and writing a JSON value recurse once per
//    level, so a value nested deeply enough (a few hundred kilobytes of "[")
//    would overflow a thread's stack long after it was read; no value that
//    passes is deeper than kMaxDepth;
//  - values: a tree costs tens of bytes of heap per value whatever the text
//    spells it with ("[{},{},...]" is three bytes a value), so a wide text
//    would cost many times its size; the number of values is bounded;
//  - texts: the bytes of every string and object key together.
// The value and text bounds come from the largest input the reader expects
// (boundsFor): for a request body the limit of its route, so what a route's
// bodies may cost follows what they need.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace auralcrate::jsonread {

// Arrays and objects nested in one another at most; far beyond anything the
// web client, the tools or the outside services send.
inline constexpr int kMaxDepth = 64;

struct Bounds {
    // Every null, boolean, number, string, array and object, the outermost one included.
    std::uint64_t values;
    // The bytes of every string and object key together, as read (unescaped).
    std::uint64_t textBytes;
};

// One value for every this many bytes of the expected input: a song object
// of a playback queue spends about twenty bytes a value, a list of song ids
// about forty, a settings object more; "[{},{},...]" spends three.
inline constexpr std::uint64_t kBytesPerValue = 8;
// Never fewer values than this, so that a small limit never refuses a short
// list of numbers.
inline constexpr std::uint64_t kMinValues = 1024;

// The bounds for an input of at most maxBytes: one value per kBytesPerValue
// bytes (at least kMinValues), and texts up to maxBytes itself (a text is
// never longer than the JSON that spells it, so this holds whenever the input
// is within maxBytes). The one place both bounds are stated.
constexpr Bounds boundsFor(std::uint64_t maxBytes) {
    return {std::max(maxBytes / kBytesPerValue, kMinValues), maxBytes};
}

// Inputs whose size their reader has already capped (the answers of outside
// services, at most 2 MiB; stored payloads; the reports of outside tools).
inline constexpr std::uint64_t kDefaultInputBytes = 4 * 1024 * 1024;
inline constexpr Bounds kDefaultBounds = boundsFor(kDefaultInputBytes);

// The parsed value, or a discarded value (is_discarded()) when the text is not
// JSON, nests arrays and objects deeper than kMaxDepth, or holds more values
// or text bytes than bounds allow. Never throws.
nlohmann::json parseBounded(std::string_view text, Bounds bounds);
inline nlohmann::json parseBounded(std::string_view text) {
    return parseBounded(text, kDefaultBounds);
}

}  // namespace auralcrate::jsonread
