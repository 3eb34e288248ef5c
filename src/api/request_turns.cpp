#include "api/request_turns.h"

#include "api/auth/session_cookie.h"

namespace auralcrate::api {

std::string requestTurnKey(const auth::Accounts& accounts, const http::Request& request) {
    const std::string sessionId = sessionCookieValue(request);
    if (!sessionId.empty()) {
        if (auto owner = accounts.recentOwner(sessionId)) return "user " + *owner;
    }
    return "address " + request.clientAddress;
}

}  // namespace auralcrate::api
