// The server's version text: reported by GET /api/info and carried in the
// user agent of outbound metadata requests.
#pragma once

namespace auralcrate::support {

inline constexpr const char* kServerVersion = "dev";

}  // namespace auralcrate::support
