// The "device" cookie that carries a browser's device marks
// (auth/device_marks.h): sent only to the account routes (Path=/api/auth),
// HttpOnly, SameSite=Strict, kept a year and renewed at each sign-in;
// Secure when a trusted proxy says the client is on TLS. Signing out keeps
// it: the mark is the browser's, not the session's.
#pragma once

#include <string>

#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

inline constexpr const char* kDeviceMarkCookieName = "device";

// The cookie's value on the request, "" when absent.
std::string deviceMarksOf(const http::Request& request);

void setDeviceMarks(http::Response& response, const http::Request& request, const std::string& marks);

}  // namespace auralcrate::api
