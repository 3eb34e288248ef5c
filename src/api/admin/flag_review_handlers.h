// The administrator's side of the flags: the lists by status, the overview
// counters and the resolution of one flag. Statements are built from the
// columns the database has, so databases from before the resolution and
// review columns keep working.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// GET /api/admin/flags?status=: song and album flags of one status (default
// "pending"), newest first.
http::Response handleGetFlags(AppContext& ctx, http::Request& request);

// GET /api/admin/overview-counts: pending flags and songs without genre;
// never an error.
http::Response handleGetOverviewCounts(AppContext& ctx, http::Request& request);

// POST /api/admin/flags/songs/:id/resolve and .../albums/:id/resolve, body
// {"action": "fixed" | "dismissed"}. The flagged item itself is left alone.
http::Response handleResolveSongFlag(AppContext& ctx, http::Request& request);
http::Response handleResolveAlbumFlag(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
