// The integer query values of the catalogue lists: "limit" and "offset" of
// the paged lists (songs, albums) and the autoplay "count".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/request.h"

namespace auralcrate::api {

inline constexpr std::int64_t kDefaultPageSize = 50;
inline constexpr std::int64_t kMaxPageSize = 200;

struct PageQuery {
    std::int64_t limit = kDefaultPageSize;
    std::int64_t offset = 0;
};

// A query value that is a decimal integer (optional sign, digits only);
// nullopt otherwise. Values beyond 64 bits saturate, keeping their sign.
std::optional<std::int64_t> decimalQuery(const http::Request& request, std::string_view key);

// "limit": 50 when missing, not a decimal integer or <= 0; at most 200.
// "offset": 0 when missing or not a decimal integer; not clamped, so a
// negative offset reads from the start and is echoed as given.
PageQuery parsePageQuery(const http::Request& request);

}  // namespace auralcrate::api
