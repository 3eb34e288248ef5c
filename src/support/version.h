// The server's version text: reported by GET /api/info and carried in the
// user agent of outbound metadata requests.
#pragma once

#include <string_view>

namespace auralcrate::support {

inline constexpr const char* kServerVersion = "dev";

// The one user agent of every outbound request: "AuralCrate/" and the version.
inline constexpr std::string_view kUserAgent = "AuralCrate/dev";
static_assert(kUserAgent.substr(sizeof("AuralCrate/") - 1) == std::string_view(kServerVersion));

}  // namespace auralcrate::support
