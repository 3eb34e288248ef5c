// Every user has exactly one liked-songs playlist (default_type 'liked'); this
// finds it, adopts an older "Liked Songs" playlist, or creates it.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::auth {

inline constexpr const char* kLikedDefaultType = "liked";
inline constexpr const char* kLikedPlaylistName = "Liked Songs";
inline constexpr const char* kLikedPlaylistDescription = "Your liked songs";

// The id of the user's liked-songs playlist. Runs on the executor it is given
// (the handle or a caller's transaction). A lost race against a concurrent
// creation (refused by the unique index) reads the winner's id.
Result<std::string> ensureLikedPlaylist(db::Executor& db, const std::string& userId,
                                        std::int64_t now = unixNow());

}  // namespace auralcrate::auth
