// Generated "For You" playlists are rewritten by their generator; users may
// open, copy and play them but never change them.
#pragma once

#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::playlists {

inline constexpr const char* kReadOnlyMessage = "for_you playlists are read-only";

// An Invalid error "for_you playlists are read-only" for the user's generated
// playlist; the look-up's own error when it fails; success for every other
// id, also unknown ones and other users' (the route's own look-up answers those).
Status ensurePlaylistMutable(db::Executor& db, const std::string& userId, const std::string& playlistId);

}  // namespace auralcrate::playlists
