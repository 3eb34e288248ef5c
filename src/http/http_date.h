// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT") for "Last-Modified" and
// "If-Modified-Since".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace auralcrate::http {

// The preferred form (IMF-fixdate) of a time in Unix seconds; "" for a time
// outside the years 1970 to 9999, which the form cannot carry.
std::string formatHttpDate(std::int64_t unixSeconds);

// Reads IMF-fixdate and the two obsolete forms that recipients must accept
// (RFC 850, "Sunday, 06-Nov-94 08:49:37 GMT", and asctime, "Sun Nov  6 08:49:37 1994").
// nullopt for anything else.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

}  // namespace auralcrate::http
