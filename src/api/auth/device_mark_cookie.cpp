/*
 * Reads the device cookie from a request and writes it to a reply. The marks go in unescaped, so
 * they must hold no semicolon.
 */
#include "api/auth/device_mark_cookie.h"

#include "auth/device_marks.h"

namespace auralcrate::api {

std::string deviceMarksOf(const http::Request& request) {
    return request.cookie(kDeviceMarkCookieName);
}

void setDeviceMarks(http::Response& response, const http::Request& request, const std::string& marks) {
    std::string cookie = std::string(kDeviceMarkCookieName) + "=" + marks +
                         "; Max-Age=" + std::to_string(auth::kDeviceMarkLifetimeSeconds) +
                         "; Path=/api/auth; HttpOnly; SameSite=Strict";
    // Browsers generally refuse a Secure cookie over plain HTTP, so the attribute depends on the
    // request.
    if (request.secureViaProxy) cookie += "; Secure";
    response.headers.emplace_back("Set-Cookie", std::move(cookie));
}

}  // namespace auralcrate::api
