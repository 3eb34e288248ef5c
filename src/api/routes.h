// The route table of the API.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

// Registers every API route on the router, in table order. Called once, after
// the request logger and the rate limiter and before the web client's files.
void registerRoutes(http::Router& router, AppContext& context);

}  // namespace auralcrate::api
