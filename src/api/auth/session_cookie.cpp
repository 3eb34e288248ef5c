/*
 * Builds the Set-Cookie headers that start and end a browser session, and reads the id back from a
 * request. Setting and clearing share one attribute list.
 */
#include "api/auth/session_cookie.h"

#include "auth/accounts.h"

namespace auralcrate::api {
namespace {

// Both headers need the same Path: a browser identifies a cookie by name, domain and path, so
// clearing under another path would leave the session cookie in place.
std::string attributes(const http::Request& request) {
    std::string out = "; Path=/; HttpOnly; SameSite=Lax";
    if (request.secureViaProxy) out += "; Secure";
    return out;
}

}  // namespace

std::string sessionCookieValue(const http::Request& request) {
    return request.cookie(kSessionCookieName);
}

void setSessionCookie(http::Response& response, const http::Request& request, const std::string& sessionId) {
    response.headers.emplace_back(
        "Set-Cookie", std::string(kSessionCookieName) + "=" + sessionId +
                          "; Max-Age=" + std::to_string(auth::kSessionLifetimeSeconds) + attributes(request));
}

void clearSessionCookie(http::Response& response, const http::Request& request) {
    response.headers.emplace_back("Set-Cookie", std::string(kSessionCookieName) +
                                                    "=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0" +
                                                    attributes(request));
}

}  // namespace auralcrate::api
