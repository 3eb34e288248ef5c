// The page of the catalogue's paged lists (songs, albums): "limit" and "offset".
#pragma once

#include <cstdint>

#include "http/request.h"

namespace auralcrate::api {

inline constexpr std::int64_t kDefaultPageSize = 50;
inline constexpr std::int64_t kMaxPageSize = 200;

struct PageQuery {
    std::int64_t limit = kDefaultPageSize;
    std::int64_t offset = 0;
};

// Both read with kDigitsSaturating (api/query_params.h).
// "limit": 50 when missing, not a decimal integer or <= 0; at most 200.
// "offset": 0 when missing or not a decimal integer; not clamped, so a
// negative offset reads from the start and is echoed as given.
PageQuery parsePageQuery(const http::Request& request);

}  // namespace auralcrate::api
