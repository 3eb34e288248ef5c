// Songs without genre: the one definition that the administrator's overview
// counts and the missing-genre list share, so both always agree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::library {

// A WHERE condition over `songs` aliased "s": a ready song with no genre of its
// own and none through any of its artists. Callers write
// "FROM songs s WHERE " + kSongWithoutGenreCondition and add their order.
inline constexpr std::string_view kSongWithoutGenreCondition =
    "s.status = 'ready' "
    "AND NOT EXISTS (SELECT 1 FROM song_genres sg WHERE sg.song_id = s.id) "
    "AND NOT EXISTS (SELECT 1 FROM song_artists sa JOIN artist_genres ag ON ag.artist_id = sa.artist_id "
    "WHERE sa.song_id = s.id)";

// The number of songs without genre.
Result<std::int64_t> countSongsWithoutGenre(db::Executor& db);

// One song of the missing-genre list; addedAt is songs.added_at.
struct SongWithoutGenre {
    std::string id;
    std::string title;
    std::string artist;
    std::string album;
    std::int64_t addedAt = 0;
};

// One page of the songs without genre, newest first (ties by id, so pages
// never overlap). Rows whose id is not a text are left out.
Result<std::vector<SongWithoutGenre>> listSongsWithoutGenre(db::Executor& db, std::int64_t limit,
                                                            std::int64_t offset);

}  // namespace auralcrate::library
