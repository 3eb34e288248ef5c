// Marking a song as reviewed (approved) and taking the mark back. An approved
// song cannot be flagged; approving resolves its pending flags.
#pragma once

#include "api/context.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// POST /api/admin/songs/:id/approve and POST /api/admin/songs/:id/unapprove.
http::Response handleApproveSong(AppContext& ctx, http::Request& request);
http::Response handleUnapproveSong(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
