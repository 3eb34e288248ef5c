// What the ingest and enrichment jobs store about a song beyond its own row:
// its album, its credited artists (order and primary flag), the artists'
// Spotify and MusicBrainz identities, and the genre links of songs and artists.
// Artists and albums are matched by exact, case-sensitive name; genre names
// pass through the taxonomy (canonical name, top-genre mapping) first.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "library/artist_credit.h"
#include "support/result.h"

namespace auralcrate::library {

// Genre-link sources written here.
inline constexpr const char* kGenreSourceSpotify = "spotify";
inline constexpr const char* kGenreSourceMusicBrainz = "musicbrainz";

// The album artist of an album whose songs come from more than one artist.
inline constexpr const char* kVariousArtists = "Various Artists";

// One artist of a song, as song lists carry it: {"id", "isPrimary", "name"}.
struct SongArtistRef {
    std::string id;
    std::string name;
    bool isPrimary = false;
};

inline void to_json(nlohmann::json& j, const SongArtistRef& ref) {
    j = nlohmann::json{{"id", ref.id}, {"name", ref.name}, {"isPrimary", ref.isPrimary}};
}

// The writers below come in two forms. On the handle, each artist (and each
// genre list) is a transaction of its own, and a failure keeps what was written
// before it. On a caller's open transaction they only add statements to it, so
// the caller's commit or rollback decides for everything together (an imported
// song with its links).

// Creates the artist when the name is new, records the ids that are given
// (a Spotify id overwrites an older one; MusicBrainz fields are only replaced
// by non-empty values) and links the genres with the source "musicbrainz" when
// only a MusicBrainz id is given, "spotify" otherwise. One transaction.
Result<std::string> upsertArtistWithIDs(db::Database& database, const std::string& name,
                                        const std::string& spotifyId, const std::string& musicBrainzId,
                                        const std::optional<MusicBrainzSelectedArtist>& selected,
                                        const std::vector<std::string>& genres);
Result<std::string> upsertArtistWithIDs(db::Transaction& tx, const std::string& name,
                                        const std::string& spotifyId, const std::string& musicBrainzId,
                                        const std::optional<MusicBrainzSelectedArtist>& selected,
                                        const std::vector<std::string>& genres);

// The id of the album of that name, created when missing. A second artist on
// an album turns its artist into "Various Artists". Never fails: problems are
// logged and give ''.
std::string findOrCreateAlbum(db::Executor& database, const std::string& name, const std::string& artist);

// The artist names of an artist text ("A feat. B & C"): split at the fixed
// separators, trimmed, without empty parts and without names repeated in
// another letter case (the first spelling wins).
std::vector<std::string> parseArtists(std::string_view text);

// Links the song to the named artists in order (position i; the first is
// primary), creating artists as needed. Links to other artists stay.
Status linkSongToArtists(db::Database& database, const std::string& songId,
                         const std::vector<std::string>& names);
Status linkSongToArtists(db::Transaction& tx, const std::string& songId,
                         const std::vector<std::string>& names);

// As linkSongToArtists; artist i also gets Spotify id i (when there is one) and
// the primary artist gets the genres.
Status linkSongToArtistsWithSpotify(db::Database& database, const std::string& songId,
                                    const std::vector<std::string>& names,
                                    const std::vector<std::string>& spotifyIds,
                                    const std::vector<std::string>& genres);
Status linkSongToArtistsWithSpotify(db::Transaction& tx, const std::string& songId,
                                    const std::vector<std::string>& names,
                                    const std::vector<std::string>& spotifyIds,
                                    const std::vector<std::string>& genres);

// Links the song to the credited artists in order, storing their MusicBrainz
// ids and descriptions. Nothing happens for an empty song id or list.
Status linkSongToArtistsWithMusicBrainz(db::Database& database, const std::string& songId,
                                        const std::vector<MbArtistCredit>& credits);
Status linkSongToArtistsWithMusicBrainz(db::Transaction& tx, const std::string& songId,
                                        const std::vector<MbArtistCredit>& credits);

// Links the song to the genres (source "spotify" when '' is given), in one
// transaction. Nothing happens for an empty song id or list.
Status upsertSongGenres(db::Database& database, const std::string& songId,
                        const std::vector<std::string>& genres, const std::string& source);
Status upsertSongGenres(db::Transaction& tx, const std::string& songId,
                        const std::vector<std::string>& genres, const std::string& source);

// The artists of each song, primary first, then by position. Songs without
// links have no entry.
Result<std::map<std::string, std::vector<SongArtistRef>>> getSongArtistsBatch(
    db::Executor& database, const std::vector<std::string>& songIds);

}  // namespace auralcrate::library
