/*
 * Answers the account requests by turning JSON bodies and the session cookie into calls on
 * context.accounts, and the results into JSON replies. Register, login and refresh all end in
 * signedIn, which sends the user and sets the cookie. Logout and the current-user query read that
 * cookie themselves, while refresh also needs the user that the authentication middleware has put
 * on the request.
 */
#include "api/auth_handlers.h"

#include "api/json_body.h"
#include "api/middleware.h"
#include "api/session_cookie.h"
#include "auth/liked_playlist.h"
#include "auth/password.h"

namespace auralcrate::api {
namespace {

struct Credentials {
    std::string username;
    std::string password;
};

// {"username": text, "password": text}; nullopt for a body that is no such object.
std::optional<Credentials> parseCredentials(const http::Request& request) {
    auto body = parseJsonBody(request);
    if (!body || !(body->is_object() || body->is_null())) return std::nullopt;
    Credentials credentials;
    // A JSON null counts as an object without fields: both texts stay empty. Registration then
    // answers 400 for the missing texts, while login passes the empty pair on to the accounts.
    if (body->is_null()) return credentials;
    if (!readTextField(*body, "username", credentials.username) ||
        !readTextField(*body, "password", credentials.password)) {
        return std::nullopt;
    }
    return credentials;
}

http::Response signedIn(const http::Request& request, const auth::User& user, const std::string& sessionId) {
    http::Response response = http::Response::json(200, user.toJson());
    setSessionCookie(response, request, sessionId);
    return response;
}

// Conflict normally does not get here from handleRegister, which answers it first with its own
// text. Kinds not listed count as server failures.
int registrationErrorStatus(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Invalid:
            return 400;
        case ErrorKind::Forbidden:
            return 403;
        case ErrorKind::Conflict:
            return 409;
        default:
            return 500;
    }
}

}  // namespace

http::Response handleRegister(AppContext& context, http::Request& request) {
    config::Settings settings;
    if (!context.settings.get(settings)) return http::Response::jsonError(500, auth::kServerError);

    // A closed registration still admits the first account, or a new installation could never get
    // a user. This early count spares the work on the body when the answer is already 403.
    if (!settings.registrationEnabled) {
        auto count = context.accounts.getUserCount();
        if (!count) return http::Response::jsonError(500, auth::kServerError);
        if (*count > 0) return http::Response::jsonError(403, auth::kRegistrationDisabled);
    }

    auto credentials = parseCredentials(request);
    if (!credentials) return http::Response::jsonError(400, "invalid body");
    if (credentials->username.empty() || credentials->password.empty()) {
        return http::Response::jsonError(400, "username and password required");
    }
    // Code points are counted, not bytes: six Cyrillic letters take 12 bytes in UTF-8 but count as
    // six, and five of them are refused although they fill 10 bytes.
    if (auth::countCodePoints(credentials->password) < auth::kMinPasswordCodePoints) {
        return http::Response::jsonError(400, "password must be at least 6 characters");
    }

    // The user count is taken again inside the registration, together with
    // the insert, so only the first account of an empty database is an
    // administrator and a closed registration stays closed.
    auto user = context.accounts.registerUser(
        credentials->username, credentials->password,
        settings.registrationEnabled ? auth::Registration::Open : auth::Registration::FirstAccountOnly);
    if (!user) {
        const Error& error = user.error();
        if (error.kind == ErrorKind::Conflict)
            return http::Response::jsonError(409, "username already taken");
        return http::Response::jsonError(registrationErrorStatus(error.kind), error.message);
    }

    // Registration returns a user but no session, so the new account signs in with the same
    // credentials. If this fails the reply is 500, yet the account exists and can be used at the
    // next sign-in.
    auto signIn = context.accounts.login(credentials->username, credentials->password);
    if (!signIn) return http::Response::jsonError(500, signIn.error().message);
    return signedIn(request, *user, signIn->sessionId);
}

http::Response handleLogin(AppContext& context, http::Request& request) {
    auto credentials = parseCredentials(request);
    if (!credentials) return http::Response::jsonError(400, "invalid body");

    auto signIn = context.accounts.login(credentials->username, credentials->password);
    if (!signIn) {
        // Only Unauthorized means wrong credentials and gets the fixed 401 text; other errors are
        // server failures and carry their own message.
        if (signIn.error().kind == ErrorKind::Unauthorized) {
            return http::Response::jsonError(401, auth::kInvalidCredentials);
        }
        return http::Response::jsonError(500, signIn.error().message);
    }
    // Makes sure the user's liked playlist exists before the reply. A failure answers 500, and no
    // session cookie is set.
    auto liked = auth::ensureLikedPlaylist(context.db, signIn->user.id, context.clock.nowSeconds());
    if (!liked) return http::Response::jsonError(500, liked.error().message);
    return signedIn(request, signIn->user, signIn->sessionId);
}

http::Response handleLogout(AppContext& context, http::Request& request) {
    const std::string sessionId = sessionCookieValue(request);
    // The result is dropped on purpose: the reply is a success and the browser's cookie is cleared
    // whether or not a stored session was ended.
    if (!sessionId.empty()) (void)context.accounts.logout(sessionId);
    http::Response response = http::Response::json(200, nlohmann::json{{"success", true}});
    clearSessionCookie(response, request);
    return response;
}

http::Response handleAuthMe(AppContext& context, http::Request& request) {
    // The reply starts with a null user and is filled only for a valid session, so a signed-out
    // visitor gets 200 with {"user": null}, not an error.
    nlohmann::ordered_json reply{{"user", nullptr}};
    const std::string sessionId = sessionCookieValue(request);
    if (!sessionId.empty()) {
        if (auto user = context.accounts.validateSession(sessionId)) reply["user"] = user->toJson();
    }
    return http::Response::json(200, reply);
}

http::Response handleAuthStatus(AppContext& context, http::Request&) {
    auto count = context.accounts.getUserCount();
    if (!count) return http::Response::jsonError(500, auth::kServerError);
    // Both flags come from one count, so they are always opposite: with 0 users hasUsers is false
    // and registrationOpen true, with 3 users the reverse.
    return http::Response::json(200,
                                nlohmann::json{{"hasUsers", *count > 0}, {"registrationOpen", *count == 0}});
}

http::Response handleAuthRefresh(AppContext& context, http::Request& request) {
    auto fresh = context.accounts.refreshSession(sessionCookieValue(request));
    if (!fresh) return http::Response::jsonError(500, fresh.error().message);
    // currentUser relies on the authentication middleware having run. The cookie is set again
    // because refreshSession returns the id to use from now on.
    return signedIn(request, currentUser(request), *fresh);
}

}  // namespace auralcrate::api
