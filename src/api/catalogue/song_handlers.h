// The catalogue's song routes: the paged song list and its size, the caller's
// playlists that hold a song, autoplay candidates, audio streaming and covers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/context.h"
#include "db/database.h"
#include "http/request.h"
#include "http/response.h"
#include "library/song_rows.h"
#include "support/result.h"

namespace auralcrate::api {

// GET /api/songs: "limit" 1..200 (50 when missing, not a number or <= 0),
// "offset" as given (0 when missing or not a number); "sort=added" lists the
// newest songs first.
http::Response handleGetSongs(AppContext& ctx, http::Request& request);

enum class SongOrder {
    ByName,       // artist, album, title
    NewestFirst,  // added_at descending, then id
};

// One page of the song list and the size of the whole list.
struct SongPage {
    std::vector<library::SongItem> songs;
    std::int64_t total = 0;  // ready songs in the whole library
};
// One page of ready songs in the given order, decorated with the caller's
// playlist ids, artists and genres; the storage error when the page cannot
// be read.
Result<SongPage> getSongsPaginated(db::Executor& db, const std::string& userId, std::int64_t limit,
                                   std::int64_t offset, SongOrder order = SongOrder::ByName);

// GET /api/songs/count
http::Response handleGetSongCount(AppContext& ctx, http::Request& request);

// GET /api/songs/:id/playlists
http::Response handleGetSongPlaylists(AppContext& ctx, http::Request& request);

// GET /api/autoplay: "count" 1..50 (10 when missing, not a number or < 1),
// "exclude" comma-separated ids, "artist" whose songs come first (up to half).
// Always answers 200.
http::Response handleGetAutoplaySongs(db::Executor& db, const http::Request& request);
http::Response handleGetAutoplaySongs(AppContext& ctx, http::Request& request);

// GET /api/stream/:id and GET /api/cover/:id: plain-text errors, files with ranges.
http::Response handleStreamSong(AppContext& ctx, http::Request& request);
http::Response streamSong(db::Executor& db, const http::Request& request, const std::string& songId);
http::Response handleGetCover(AppContext& ctx, http::Request& request);

}  // namespace auralcrate::api
