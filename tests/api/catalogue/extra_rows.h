// Rows that tests of the catalogue pages need beside the shared ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "db/database.h"

namespace auralcrate::testsupport {

// Creates the genre when needed and links it to the artist.
inline void linkArtistGenre(db::Executor& db, const std::string& artistId, const std::string& genreName) {
    auto made =
        db.exec("INSERT OR IGNORE INTO genres (id, name) VALUES (?, ?)", {"genre-" + genreName, genreName});
    if (!made) ADD_FAILURE() << made.error().message;
    auto linked = db.exec(
        "INSERT INTO artist_genres (artist_id, genre_id, source) SELECT ?, id, 'spotify' FROM genres WHERE "
        "name = ?",
        {artistId, genreName});
    if (!linked) ADD_FAILURE() << linked.error().message;
}

// One listen of the song by the user at the given time.
inline void insertListen(db::Executor& db, const std::string& userId, const std::string& songId,
                         std::int64_t playedAt) {
    static int next = 0;
    auto done = db.exec(
        "INSERT INTO listening_history (id, user_id, song_id, played_at, listened_ms, duration_ms) "
        "VALUES (?, ?, ?, ?, 1000, 1000)",
        {"listen-" + std::to_string(++next), userId, songId, playedAt});
    if (!done) ADD_FAILURE() << done.error().message;
}

// Sets the artist's image address.
inline void setArtistImage(db::Executor& db, const std::string& artistId, const std::string& imageUrl) {
    auto done = db.exec("UPDATE artists SET image_url = ? WHERE id = ?", {imageUrl, artistId});
    if (!done) ADD_FAILURE() << done.error().message;
}

}  // namespace auralcrate::testsupport
