// The "session" cookie that carries the session id: Path=/, HttpOnly,
// SameSite=Lax, 30 days; Secure when a trusted proxy says the client is on TLS.
#pragma once

#include <string>

#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

inline constexpr const char* kSessionCookieName = "session";

// The cookie's value on the request, "" when absent.
std::string sessionCookieValue(const http::Request& request);

void setSessionCookie(http::Response& response, const http::Request& request, const std::string& sessionId);
// The same cookie with an empty value, expired at once.
void clearSessionCookie(http::Response& response, const http::Request& request);

}  // namespace auralcrate::api
