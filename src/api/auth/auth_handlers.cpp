#include "api/auth/auth_handlers.h"

#include <fmt/format.h>

#include "api/auth/device_mark_cookie.h"
#include "api/auth/session_cookie.h"
#include "api/error_reply.h"
#include "api/json_body.h"
#include "api/middleware.h"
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
    if (body->is_null()) return credentials;
    if (!readTextField(*body, "username", credentials.username) ||
        !readTextField(*body, "password", credentials.password)) {
        return std::nullopt;
    }
    return credentials;
}

http::Response withSession(const http::Request& request, const auth::User& user,
                           const std::string& sessionId) {
    http::Response response = http::Response::json(200, user.toJson());
    setSessionCookie(response, request, sessionId);
    return response;
}

// A sign-in's answer: the session, and the browser's device marks renewed
// with a new one for the account (none when the random source fails: the
// sign-in stands without it).
http::Response signedIn(AppContext& context, const http::Request& request, const auth::User& user,
                        const std::string& sessionId) {
    http::Response response = withSession(request, user, sessionId);
    if (auto marks = context.deviceMarks.renewed(deviceMarksOf(request), user.username))
        setDeviceMarks(response, request, *marks);
    return response;
}

// Counted against the browser's device mark when it carries a valid one for
// the account, otherwise against the account and the address.
auth::SignInThrottle::Admission admitTry(AppContext& context, const http::Request& request,
                                         const Credentials& credentials) {
    const std::string mark = context.deviceMarks.validFor(deviceMarksOf(request), credentials.username);
    return context.signInThrottle.admit({credentials.username, request.clientAddress, mark});
}

// A taken name costs a hash and says that the account exists, as a wrong
// password does; any other refusal learnt nothing of a password.
auth::SignInOutcome registrationOutcome(const Result<auth::User>& user) {
    if (user) return auth::SignInOutcome::Succeeded;
    if (user.error().kind == ErrorKind::Conflict) return auth::SignInOutcome::WrongPassword;
    return auth::SignInOutcome::Undecided;
}

// 429 with the seconds to wait, in the header and in words for the sign-in screen.
http::Response tooManySignIns(std::int64_t waitSeconds) {
    http::Response response = http::Response::json(
        429,
        nlohmann::json{{"error", fmt::format("too many failed sign-ins, try again in {} s", waitSeconds)}});
    response.setHeader("Retry-After", std::to_string(waitSeconds));
    return response;
}

}  // namespace

http::Response handleRegister(AppContext& context, http::Request& request) {
    config::Settings settings;
    if (!context.settings.get(settings)) return errorReply(internal(auth::kServerError));

    if (!settings.registrationEnabled) {
        auto count = context.accounts.getUserCount();
        if (!count) return errorReply(internal(auth::kServerError));
        if (*count > 0) return errorReply(forbidden(auth::kRegistrationDisabled));
    }

    auto credentials = parseCredentials(request);
    if (!credentials) return errorReply(invalid("invalid body"));
    if (credentials->username.empty() || credentials->password.empty()) {
        return errorReply(invalid("username and password required"));
    }
    if (auth::countCodePoints(credentials->password) < auth::kMinPasswordCodePoints) {
        return errorReply(invalid("password must be at least 6 characters"));
    }

    // Asking for a taken name is slowed like a wrong password.
    const auto admission = admitTry(context, request, *credentials);
    if (admission.waitSeconds > 0) return tooManySignIns(admission.waitSeconds);
    // The user count is taken again inside the registration, together with
    // the insert, so only the first account of an empty database is an
    // administrator and a closed registration stays closed.
    auto user = context.accounts.registerUser(
        credentials->username, credentials->password,
        settings.registrationEnabled ? auth::Registration::Open : auth::Registration::FirstAccountOnly);
    context.signInThrottle.settle(admission.counted, registrationOutcome(user));
    if (!user) {
        const Error& error = user.error();
        if (error.kind == ErrorKind::Conflict) return errorReply(conflict("username already taken"));
        return errorReply(error);
    }

    auto signIn = context.accounts.login(credentials->username, credentials->password);
    if (!signIn) return errorReply(internal(signIn.error().message));
    return signedIn(context, request, *user, signIn->sessionId);
}

http::Response handleLogin(AppContext& context, http::Request& request) {
    auto credentials = parseCredentials(request);
    if (!credentials) return errorReply(invalid("invalid body"));

    // A guess within its wait is refused before its password costs a hash.
    const auto admission = admitTry(context, request, *credentials);
    if (admission.waitSeconds > 0) return tooManySignIns(admission.waitSeconds);
    auth::SignInOutcome outcome;
    auto signIn = context.accounts.login(credentials->username, credentials->password, &outcome);
    context.signInThrottle.settle(admission.counted, outcome);
    if (!signIn) {
        if (signIn.error().kind == ErrorKind::Unauthorized) {
            return errorReply(unauthorized(auth::kInvalidCredentials));
        }
        return errorReply(signIn.error());
    }
    auto liked = auth::ensureLikedPlaylist(context.db, signIn->user.id, context.clock.nowSeconds());
    if (!liked) return errorReply(liked.error());
    return signedIn(context, request, signIn->user, signIn->sessionId);
}

http::Response handleLogout(AppContext& context, http::Request& request) {
    const std::string sessionId = sessionCookieValue(request);
    if (!sessionId.empty()) (void)context.accounts.logout(sessionId);
    http::Response response = http::Response::json(200, nlohmann::json{{"success", true}});
    clearSessionCookie(response, request);
    return response;
}

http::Response handleGetAuthMe(AppContext& context, http::Request& request) {
    nlohmann::ordered_json reply{{"user", nullptr}};
    const std::string sessionId = sessionCookieValue(request);
    if (!sessionId.empty()) {
        auto user = context.accounts.validateSession(sessionId);
        // A check that could not be made (no reader in time) is no sign-out.
        if (!user && user.error().kind == ErrorKind::Unavailable) return errorReply(user.error());
        if (user) reply["user"] = user->toJson();
    }
    return http::Response::json(200, reply);
}

http::Response handleGetAuthStatus(AppContext& context, http::Request&) {
    auto count = context.accounts.getUserCount();
    if (!count) return errorReply(internal(auth::kServerError));
    return http::Response::json(200,
                                nlohmann::json{{"hasUsers", *count > 0}, {"registrationOpen", *count == 0}});
}

http::Response handleRefreshAuth(AppContext& context, http::Request& request) {
    auto fresh = context.accounts.refreshSession(sessionCookieValue(request));
    if (!fresh) return errorReply(internal(fresh.error().message));
    return withSession(request, currentUser(request), *fresh);
}

}  // namespace auralcrate::api
