// A change counter of the library rows that readers keep in memory between
// requests (the recommender's songs, artist links and genre paths): triggers
// raise it in the same statement, and so the same transaction, as every
// change of those rows, whoever makes it, this process or another one.
#pragma once

#include <cstdint>
#include <optional>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db {

// The table (one row), its triggers on songs, song_artists, song_genres,
// artist_genres and genre_top_map; every CREATE with IF NOT EXISTS. Runs
// after the migrations, since a table that is rebuilt loses its triggers.
Status ensureLibraryVersion(Executor& executor);

// Equal values mean equal library rows.
struct LibraryVersion {
    std::int64_t changes = 0;  // the counter
    std::int64_t schema = 0;   // the schema cookie: a table renamed or dropped counts too
    bool operator==(const LibraryVersion&) const = default;
};

// The current value; nullopt when the counter's row cannot be read (kept
// data must then be read afresh).
std::optional<LibraryVersion> readLibraryVersion(Executor& executor);

}  // namespace auralcrate::db
