// The administrator routes over settings, statistics, the long jobs, their
// status stream and the pending files.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET and PUT /api/admin/settings, GET /api/admin/stats.
http::Response handleGetSettings(AppContext& ctx, http::Request& request);
http::Response handlePutSettings(AppContext& ctx, http::Request& request);
http::Response handleGetStats(AppContext& ctx, http::Request& request);

// The job triggers: each answers before its job starts working.
http::Response handlePostProcess(AppContext& ctx, http::Request& request);
http::Response handlePostEnrich(AppContext& ctx, http::Request& request);
http::Response handlePostNormalize(AppContext& ctx, http::Request& request);
http::Response handleFixDurations(AppContext& ctx, http::Request& request);

// GET /api/admin/process-status: the job status event stream.
http::Response handleGetProcessStatus(AppContext& ctx, http::Request& request);

// The pending files.
http::Response handleGetPending(AppContext& ctx, http::Request& request);
http::Response handleReprocessPending(AppContext& ctx, http::Request& request);
http::Response handleDeletePending(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
