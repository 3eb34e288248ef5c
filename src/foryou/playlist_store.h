// The stored For You playlists of a user: listing them for the home page,
// deleting them, and writing one regenerated playlist.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "foryou/templates.h"
#include "support/result.h"

namespace auralcrate::foryou {

// A generated playlist as the home page lists it.
struct HomePlaylist {
    std::string id;
    std::string name;
    std::string description;  // "" when NULL
    std::string defaultType;
    std::int64_t songCount = 0;  // every row of the playlist, whatever the song's status
    std::string coverSongId;     // the first ready song by position with a cover; "" when none
    std::int64_t updatedAt = 0;
};

// The user's generated playlists that hold songs, by sort_order, then
// created_at; unreadable rows are left out.
Result<std::vector<HomePlaylist>> listForYouPlaylists(db::Executor& db, const std::string& userId);

Status deleteAllForYouPlaylists(db::Executor& db, const std::string& userId);
Status deletePlaylistByDefaultType(db::Executor& db, const std::string& userId, std::string_view defaultType);

// Creates or rewrites the user's playlist of the template in one transaction:
// the songs come from choosePlaylistSongSet over the candidates and the
// playlist's previous songs; an empty choice deletes the playlist. Rolled
// back as a whole on any failure.
Status upsertGeneratedPlaylist(db::Database& db, const std::string& userId, const ForYouTemplate& tmpl,
                               const std::vector<std::string>& candidates, std::int64_t maxSongs,
                               std::int64_t changePercent, std::int64_t now);

}  // namespace auralcrate::foryou
