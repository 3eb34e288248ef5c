// The two guards of the API: the authentication middleware (a valid session,
// its user stored on the request) and the administrator check.
#pragma once

#include "api/context.h"
#include "auth/user.h"
#include "http/request.h"
#include "http/router.h"

namespace auralcrate::api {

inline constexpr const char* kUserLocal = "user";

// 401 {"error":"unauthorized"} without a valid session; otherwise stores the
// session's user, read afresh, under "user" and passes the request on.
http::Middleware authMiddleware(AppContext& context);

// 403 {"error":"admin access required"} unless "user" is an administrator.
http::Middleware adminMiddleware();

// The signed-in user that the authentication middleware stored, or nullptr.
const auth::User* findCurrentUser(const http::Request& request);
// The same for handlers behind the middleware, where the user is always
// present; its absence is a wiring fault and answers 500.
const auth::User& currentUser(const http::Request& request);

}  // namespace auralcrate::api
