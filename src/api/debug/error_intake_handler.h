// POST /api/debug/errors: a batch of error events from a signed-in client.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

http::Response handleDebugErrorBatch(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
