// The enrichment job's work list: which ready songs it reads and which of them
// a run in "missing" mode picks for each provider.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::maintenance {

// One ready song as the job reads it; NULL texts read as "".
struct SongToEnrich {
    std::string id;
    std::string title;
    std::string artist;
    std::string album;
    std::string processedPath;
    std::string coverPath;
    std::string recordingId;
    std::string releaseId;
    bool hasGenres = false;        // at least one song_genres row
    bool hasArtistGenres = false;  // a linked artist has at least one artist_genres row
    std::optional<std::string> albumId;

    bool genresMissing() const { return !hasGenres && !hasArtistGenres; }
};

// Every song with status 'ready', in the order the database returns them.
Result<std::vector<SongToEnrich>> readSongsToEnrich(db::Database& db);

// Whether the song is worth a run: always in "all" mode; in "missing" mode when
// its cover or genres are missing, or (except for provider "spotify", which
// cannot supply them) its recording or release id is blank.
bool isSelectedForEnrichment(const SongToEnrich& song, const std::string& provider, const std::string& mode);

// Whether a stored MusicBrainz id counts as absent.
bool isBlankId(const std::string& id);

}  // namespace auralcrate::maintenance
