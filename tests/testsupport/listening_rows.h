// Rows of the listening tables written straight into a test database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace auralcrate::testsupport {

// One listening_history row; the id is made up from a counter.
struct ListenRow {
    std::string userId;
    std::string songId;
    std::int64_t playedAt = 0;
    std::int64_t listenedMs = 0;  // 0 stores NULL
    bool skipped = false;
    std::optional<std::string> listeningMode;
};
void insertListen(db::Executor& db, const ListenRow& listen);

// Creates the genre when needed and links it to the artist.
void linkArtistGenre(db::Executor& db, const std::string& artistId, const std::string& genreName);
// Creates the genre and a top genre of that id (named apart from the seeded
// ones) when needed, and maps the one onto the other.
void mapGenreToTopGenre(db::Executor& db, const std::string& genreName, const std::string& topGenreId);

}  // namespace auralcrate::testsupport
