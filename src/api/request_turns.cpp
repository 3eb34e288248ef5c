/*
 * Names the party a request counts for, with prefixes that keep a user id and an equal-looking
 * address apart.
 */
#include "api/request_turns.h"

#include "api/auth/session_cookie.h"

namespace auralcrate::api {

http::RequestParty requestParty(const auth::Accounts& accounts, const http::Request& request) {
    const std::string sessionId = sessionCookieValue(request);
    if (!sessionId.empty()) {
        if (auto owner = accounts.recentOwner(sessionId)) return {"user " + *owner, true};
    }
    return {"address " + request.clientAddress, false};
}

}  // namespace auralcrate::api
