// The song and album objects of every catalogue list, and the helpers that
// build and decorate them. Lists of other areas (home sections, playlists)
// use the same helpers, so the rules for optional keys are the same everywhere.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "library/artists.h"
#include "support/result.h"

namespace auralcrate::library {

// One song of a list. Optional keys are written only when they have a value:
// empty lists are left out rather than sent as [].
struct SongItem {
    std::string id;
    std::string title;
    std::string artist;
    std::string album;    // "" when the column holds NULL
    std::string albumId;  // "" when the column holds NULL
    std::int64_t duration = 0;
    std::optional<std::string> coverUrl;
    // Both set or both unset: only when the integrated loudness is not 0.
    // -999 (no finite measurement) is a value and is sent.
    std::optional<double> lufsIntegrated;
    std::optional<double> lufsTruePeak;
    std::vector<SongArtistRef> artists;
    std::vector<std::string> genres;
    // Keys that single lists add.
    std::vector<std::string> playlistIds;
    std::optional<std::int64_t> position;
    std::optional<std::int64_t> playedAt;
    std::optional<std::string> artistUuid;

    nlohmann::json toJson() const;
};

nlohmann::json toJson(const std::vector<SongItem>& songs);

// The nine columns every song list selects, in the order readSongItem expects.
inline constexpr std::string_view kSongItemColumns =
    "id, title, artist, album, album_id, duration, cover_path, "
    "COALESCE(lufs_integrated, 0), COALESCE(lufs_true_peak, 0)";

// Builds a song from a row of exactly the kSongItemColumns (in that order):
// base keys, "coverUrl" and the loudness keys. An error when the row cannot be
// read (wrong column count, NULL or non-numeric values where they cannot be).
Result<SongItem> readSongItem(const db::Row& row);

// readSongItem that logs "scanSongForAutoplay error: ..." and gives nothing
// for an unreadable row; callers skip such rows.
std::optional<SongItem> scanSongForAutoplay(const db::Row& row);

// Sets "artists" on each song i from the links of ids[i], in one query for the
// whole list (primary links first, then by position). On a failure logs
// "addArtistsToSongsBatch: ..." and leaves every song unchanged.
void addArtistsToSongsBatch(db::Executor& db, std::vector<SongItem>& songs,
                            const std::vector<std::string>& ids);

// Sets "genres" (names in name order) the same way; logs "addGenresToSongsBatch: ...".
void addGenresToSongsBatch(db::Executor& db, std::vector<SongItem>& songs,
                           const std::vector<std::string>& ids);

// Genre names of each song, in name order; songs without genres have no entry.
// One query; none for an empty list.
Result<std::map<std::string, std::vector<std::string>>> getSongGenresBatch(
    db::Executor& db, const std::vector<std::string>& ids);

// The ids of the user's playlists that hold the song, each once; generated
// "For You" playlists are skipped, the liked-songs playlist counts.
// nullopt when there are none (sent as null); an empty list when the lookup
// failed.
std::optional<std::vector<std::string>> getPlaylistIDsForSong(db::Executor& db, const std::string& userId,
                                                              const std::string& songId);

// The same for a page of songs in one query: song id to playlist ids. Songs
// in none of the user's playlists have no entry; a failed lookup gives an
// empty map.
std::map<std::string, std::vector<std::string>> getPlaylistIDsForSongsBatch(
    db::Executor& db, const std::string& userId, const std::vector<std::string>& songIds);

// One album of a list.
struct AlbumCard {
    std::optional<std::string> id;  // left out only for groups without an album row
    std::string album;
    std::string artist;
    std::string sampleId;
    std::int64_t songCount = 0;
    std::optional<std::string> coverUrl;
    std::optional<std::int64_t> lastPlayed;

    nlohmann::json toJson() const;
};

// The card aggregate over an album and its ready songs. Callers append their
// WHERE, then "GROUP BY a.id", their ORDER BY and LIMIT; the album table is
// "a", its ready songs "s". The columns are: id, name, artist, the sample song
// (the cover song when set, else the smallest ready song id, else ""), the
// count of ready songs, and the song whose cover the card shows (the cover
// song when it is one of the album's ready songs and has a cover, else the
// smallest ready song id with a cover, else NULL).
inline constexpr std::string_view kAlbumCardSelect =
    "SELECT a.id, a.name, a.artist, "
    "COALESCE(NULLIF(a.cover_song_id, ''), MIN(s.id), '') AS sample_id, "
    "COUNT(s.id) AS song_count, "
    "COALESCE(MAX(CASE WHEN s.id = a.cover_song_id AND COALESCE(s.cover_path, '') <> '' THEN s.id END), "
    "MIN(CASE WHEN COALESCE(s.cover_path, '') <> '' THEN s.id END)) AS cover_song_id "
    "FROM albums a LEFT JOIN songs s ON s.album_id = a.id AND s.status = 'ready'";

// A card from a row of the kAlbumCardSelect columns; nothing when it cannot be read.
std::optional<AlbumCard> readAlbumCard(const db::Row& row);

}  // namespace auralcrate::library
