/*
 * Carries the signed-in user from the session check to the handlers through the request's locals.
 * authMiddleware has to run first, since the administrator check and currentUser both depend on
 * the entry it stores.
 */
#include "api/middleware.h"

#include <any>

#include "api/auth/session_cookie.h"
#include "api/error_reply.h"

namespace auralcrate::api {

http::Middleware authMiddleware(AppContext& context) {
    // The context is captured by reference and must outlive the middleware.
    return [&context](http::Request& request, const http::Next& next) {
        const std::string sessionId = sessionCookieValue(request);
        if (sessionId.empty()) return errorReply(unauthorized("unauthorized"));
        auto user = context.accounts.validateSession(sessionId);
        // A check that could not be made (no reader in time) is no sign-out.
        if (!user && user.error().kind == ErrorKind::Unavailable) return errorReply(user.error());
        if (!user) return errorReply(unauthorized("unauthorized"));
        // The entry must hold exactly an auth::User, because the any_cast in findCurrentUser gives
        // nullptr for any other type.
        request.locals[kUserLocal] = std::move(*user);
        return next();
    };
}

http::Middleware adminMiddleware() {
    return [](http::Request& request, const http::Next& next) {
        const auth::User* user = findCurrentUser(request);
        // A missing user is refused as well, so running this guard without the session check
        // denies access.
        if (user == nullptr || !user->isAdmin) return errorReply(forbidden("admin access required"));
        return next();
    };
}

const auth::User* findCurrentUser(const http::Request& request) {
    auto it = request.locals.find(kUserLocal);
    if (it == request.locals.end()) return nullptr;
    // Points into the request's locals, so it is valid only while that entry stays in place.
    return std::any_cast<auth::User>(&it->second);
}

const auth::User& currentUser(const http::Request& request) {
    const auth::User* user = findCurrentUser(request);
    if (user == nullptr) throw http::HandlerError("no signed-in user on the request");
    return *user;
}

}  // namespace auralcrate::api
