// A signed-in GET with a query string, dispatched through the router (the
// fixture's get() sends the path as it is, without splitting off a query).
#pragma once

#include <string>

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"

namespace auralcrate::api::fixtures {

// `target` is the path, optionally followed by "?" and the undecoded query.
inline http::Response getWithQuery(http::Router& router, const std::string& target,
                                   const std::string& cookie) {
    http::Request request;
    request.method = "GET";
    request.target = target;
    const auto question = target.find('?');
    request.rawPath = request.path = target.substr(0, question);
    if (question != std::string::npos) request.rawQuery = target.substr(question + 1);
    if (!cookie.empty()) request.headers.add("Cookie", "session=" + cookie);
    return router.dispatch(request);
}

}  // namespace auralcrate::api::fixtures
