// The per-song steps of the enrichment job: the Spotify step, then the
// MusicBrainz step, then one update of the song's row.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"
#include "maintenance/enrich_selection.h"
#include "metadata/coverartarchive/client.h"
#include "metadata/musicbrainz/client.h"
#include "metadata/spotify/client.h"

namespace auralcrate::maintenance {

// What a run asked of the services, for its closing log line.
struct EnrichCounters {
    std::int64_t spotifyQueries = 0;
    std::int64_t spotifyHits = 0;
    std::int64_t spotifyGenreHits = 0;
    std::int64_t spotifyCovers = 0;
    std::int64_t musicBrainzQueries = 0;
    std::int64_t musicBrainzHits = 0;
    std::int64_t musicBrainzCovers = 0;
};

// The clients of one run; a client that is absent (or, for Spotify, not
// configured) is null, and its step never runs.
struct EnrichClients {
    const metadata::spotify::Client* spotify = nullptr;
    const metadata::musicbrainz::Client* musicBrainz = nullptr;
    const metadata::coverartarchive::Client* coverArt = nullptr;
    bool musicBrainzEnabled = false;
};

class SongEnricher {
public:
    SongEnricher(db::Database& db, EnrichClients clients, std::string provider, std::string mode);

    // Runs the steps for one song; true when its row was updated. Everything
    // else the steps learn (artists, links, genres, album ids, cover files) is
    // stored as they go, whatever happens to the row.
    bool enrich(const SongToEnrich& song);

    const EnrichCounters& counters() const { return counters_; }

private:
    // What the steps have found so far for the song.
    struct Findings {
        std::string cover;
        std::string recordingId;
        std::string releaseId;
        std::string artistId;
        bool spotifyGenresFound = false;
    };

    void spotifyStep(const SongToEnrich& song, Findings& found);
    bool musicBrainzStepWanted(const SongToEnrich& song, const Findings& found) const;
    void musicBrainzStep(const SongToEnrich& song, Findings& found);
    void updateAlbumRelease(const std::string& albumId, const std::string& releaseId);
    bool rowNeedsUpdate(const SongToEnrich& song, const Findings& found) const;
    bool updateRow(const SongToEnrich& song, const Findings& found);

    bool allMode() const;

    db::Database& db_;
    EnrichClients clients_;
    std::string provider_;
    std::string mode_;
    EnrichCounters counters_;
};

}  // namespace auralcrate::maintenance
