// The generated library and listening history the recommender benchmark runs on.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"

namespace auralcrate::bench {

inline constexpr int kDefaultSongs = 100000;
inline constexpr int kFewestSongs = 1000;
inline constexpr int kListensPerSong = 10;
inline constexpr int kArtists = 1000;
inline constexpr int kGenres = 50;
inline constexpr int kUsers = 10;
inline constexpr int kHistoryDays = 90;
inline constexpr int kSongHints = 150;
inline constexpr int kArtistHints = 50;
// Every fifth listen is the measured user's (200,000 of 100,000 songs' million).
inline constexpr const char* kMeasuredUser = "user-0";

struct LibrarySize {
    int songs = kDefaultSongs;
    int listens = kDefaultSongs * kListensPerSong;
};

// kDefaultSongs songs unless the environment's BENCH_SONGS names another
// number (at least kFewestSongs); always kListensPerSong listens per song.
LibrarySize librarySize();

// Fills an empty, migrated database; listens are written in played_at order
// over the kHistoryDays days before `now`.
Status generateLibrary(db::Database& db, std::int64_t now, const LibrarySize& size = librarySize());

// The candidate statement and the three affinity statements of one
// computation, written out for the sqlite3 shell (mode "default", the
// default 90-day window and 30-day decay).
std::string referenceStatements(std::int64_t now);

}  // namespace auralcrate::bench
