// The administrator's views of the client error reports: listing, search by
// id and pruning.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET /api/admin/debug/errors: one event with its neighbours, or a filtered page.
http::Response handleAdminGetDebugErrors(AppContext& ctx, http::Request& request);
// DELETE /api/admin/debug/errors?days=n: the events older than n days.
http::Response handleAdminDeleteOldDebugErrors(AppContext& ctx, http::Request& request);
// DELETE /api/admin/debug/errors/:id.
http::Response handleAdminDeleteDebugError(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
