// The look-ups every playlist route starts with: each statement filters on the
// caller, so another user's playlist behaves as if it did not exist.
#pragma once

#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::playlists {

inline constexpr const char* kPlaylistNotFound = "playlist not found";

// Whether the user owns a playlist of that id; an error only when the count fails.
Result<bool> userOwnsPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId);

// NotFound "playlist not found" unless the user owns the playlist; a failed
// count is answered the same way (the routes that use this treat it so).
Status requireOwnedPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId);

}  // namespace auralcrate::playlists
