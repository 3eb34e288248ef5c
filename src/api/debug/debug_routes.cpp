/*
 * Binds POST /debug/errors to its handler on the group passed in, with kErrorBatchBody as its body
 * limit.
 */
#include "api/debug/debug_routes.h"

#include "api/body_limits.h"
#include "api/debug/error_intake_handler.h"
#include "api/route_binding.h"

namespace auralcrate::api {

void registerDebugRoutes(http::Group& api, AppContext& context) {
    api.post("/debug/errors", kErrorBatchBody, bind(context, handleDebugErrorBatch));
}

}  // namespace auralcrate::api
