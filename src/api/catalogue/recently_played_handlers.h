// GET /api/recently-played: the albums of the caller's latest listens.
#pragma once

#include <string>

#include "api/context.h"
#include "db/database.h"
#include "http/request.h"
#include "http/response.h"

namespace auralcrate::api {

// Up to 10 albums, the most recently played first: one entry per album row,
// or per album text for songs without one.
http::Response getRecentlyPlayedAlbums(db::Executor& db, const std::string& userId);
// The route: the caller's own list.
http::Response handleGetRecentlyPlayedAlbums(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
