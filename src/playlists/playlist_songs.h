// The songs of a playlist: adding at the end, removing, and moving one song.
// Positions only ever change through a move; removals leave gaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::playlists {

inline constexpr const char* kSongNotInPlaylist = "song not in playlist";
inline constexpr const char* kOwnershipCheckFailed = "Internal server error";

// Appends the song after the greatest position; a song already in the
// playlist keeps its place and counts as success. An unknown song id fails on
// its foreign key.
Status addSongToPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId,
                         const std::string& songId, std::int64_t now);

// Appends the songs in order in one transaction, skipping empty texts and
// songs already present (also earlier in the same list); the number added.
// Any failed insert leaves the playlist as it was.
Result<std::int64_t> addSongsToPlaylistBatch(db::Database& db, const std::string& userId,
                                             const std::string& playlistId,
                                             const std::vector<std::string>& songIds, std::int64_t now);

// Success also when the song was not in the playlist.
Status removeSongFromPlaylist(db::Executor& db, const std::string& userId, const std::string& playlistId,
                              const std::string& songId);

// Moves the song to newPosition (a position value, not an index; capped at
// the greatest position), shifting the entries in between by one, and sets
// the playlist's updated_at even when nothing moved. A failed ownership
// count is logged and answered "Internal server error".
Status moveSongInPlaylist(db::Database& db, const std::string& userId, const std::string& playlistId,
                          const std::string& songId, std::int64_t newPosition, std::int64_t now);

}  // namespace auralcrate::playlists
