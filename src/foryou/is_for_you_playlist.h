// Whether a playlist is one of the generated "For You" playlists, which the
// playlist routes must never change.
#pragma once

#include <string>
#include <string_view>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::foryou {

// The default type of every generated playlist begins with this text.
inline constexpr std::string_view kForYouTypePrefix = "for_you:";

// True when the user owns a playlist of that id whose default type begins with
// kForYouTypePrefix. Another user's playlist, an unknown id or a NULL type give
// false; only a failed read is an error.
Result<bool> isForYouPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId);

}  // namespace auralcrate::foryou
