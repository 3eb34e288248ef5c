// What the database keeps of one imported file: its song row, album, artist
// links, genre links and, for a damaged source, the mark that keeps the source.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "library/song_store.h"
#include "maintenance/musicbrainz_step.h"
#include "metadata/spotify/client.h"
#include "support/result.h"

namespace auralcrate::ingest {

struct ImportedSong {
    library::SongRow row;  // albumId is filled in when the song is stored
    std::optional<metadata::spotify::TrackResult> spotify;
    std::optional<maintenance::MbEnrichResult> musicBrainz;
    std::vector<std::string> parsedArtists;  // from the artist text
    bool damagedSource = false;
};

// Stores the song in one transaction: its album (found or created), the row,
// the album's release id, the artists (Spotify's when it named any, else
// MusicBrainz's credits, else the parsed names), Spotify's genres and the
// damaged-source mark; the row's record among the unfinished imports goes
// with them. A process killed at any moment, or a failure at any
// step, leaves all of it or none of it, so a file is never left half stored
// where the next pass would skip it as a duplicate. The row insert is tried as
// the retry says ("db insert: ..."); the other steps fail at once with their
// own message. A failed release-id update is only logged.
Status storeImportedSong(db::Database& db, const library::InsertRetry& retry, ImportedSong& song);

// How a song row is written (the pass's row or the pending import's).
using SongInsert = Status (*)(db::Executor&, const library::SongRow&);

// An open transaction that holds the song's album (found or created, its id
// put into the row) and the row itself, for the caller to add the rest and
// commit. Each attempt is a transaction of its own, rolled back before the
// retry's pause so that no other statement waits out the pause; the last
// failure is returned.
Result<db::Transaction> beginWithSongRow(db::Database& db, const library::InsertRetry& retry,
                                         library::SongRow& row, SongInsert insert);

}  // namespace auralcrate::ingest
