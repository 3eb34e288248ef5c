// The six account routes: register, sign in, sign out, current user, sign-in
// status and session refresh.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

http::Response handleRegister(AppContext& context, http::Request& request);
http::Response handleLogin(AppContext& context, http::Request& request);
http::Response handleLogout(AppContext& context, http::Request& request);
http::Response handleGetAuthMe(AppContext& context, http::Request& request);
http::Response handleGetAuthStatus(AppContext& context, http::Request& request);
// Behind the authentication middleware.
http::Response handleRefreshAuth(AppContext& context, http::Request& request);

}  // namespace auralcrate::api
