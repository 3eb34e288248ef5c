// The integer query values of the routes, read one way.
#pragma once

#include <cstdint>
#include <string_view>

#include "http/request.h"

namespace auralcrate::api {

// How a route reads an integer from its query.
struct IntQueryRules {
    // White space (Unicode) around the number is dropped; otherwise it makes
    // the value not a number.
    bool trimSpace = true;
    // A number beyond 64 bits becomes the nearest limit, keeping its sign;
    // otherwise it counts as not a number.
    bool saturate = false;
};

// The route-table reading that most routes use: trimmed, and an overlong
// number is not a number.
inline constexpr IntQueryRules kTrimmedInt = {};
// The song list and autoplay: digits only, an overlong number saturates.
inline constexpr IntQueryRules kDigitsSaturating = {.trimSpace = false, .saturate = true};

// The query value name as a base-10 integer with an optional sign; fallback
// when it is absent, empty or not an integer under the rules. Negative values
// pass: callers clamp.
std::int64_t parseIntQuery(const http::Request& request, std::string_view name, std::int64_t fallback,
                           IntQueryRules rules = kTrimmedInt);

}  // namespace auralcrate::api
