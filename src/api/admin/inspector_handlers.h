// The database inspector of the administration console: one statement typed
// by an administrator, run as sent.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// POST /api/admin/dbg/db-query: one read-only statement beginning "SELECT".
http::Response handleDebugDBQuery(AppContext& ctx, http::Request& request);
// POST /api/admin/dbg/db-delete: one statement beginning "DELETE" or "DROP".
http::Response handleDebugDBDelete(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
