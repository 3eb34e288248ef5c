// Binds a handler of the form (context, request) to the context, the shape
// every area's route registration uses.
#pragma once

#include "api/context.h"
#include "http/router.h"

namespace auralcrate::api {

using ContextHandler = http::Response (*)(AppContext&, http::Request&);

inline http::Handler bind(AppContext& context, ContextHandler handler) {
    return [&context, handler](http::Request& request) { return handler(context, request); };
}

}  // namespace auralcrate::api
