// Rows of the catalogue tables written straight into a test database, for
// tests of the song lists, streaming and everything built on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace auralcrate::testsupport {

// A song row with test defaults; the setters chain: song("s1").withCover("/c.jpg").
struct SongRow {
    explicit SongRow(std::string songId) : id(std::move(songId)) {}
    SongRow& withTitle(std::string v) {
        title = std::move(v);
        return *this;
    }
    SongRow& withArtist(std::string v) {
        artist = std::move(v);
        return *this;
    }
    SongRow& withAlbum(std::optional<std::string> v) {
        album = std::move(v);
        return *this;
    }
    SongRow& withAlbumId(std::string v) {
        albumId = std::move(v);
        return *this;
    }
    SongRow& withCover(std::string v) {
        coverPath = std::move(v);
        return *this;
    }
    SongRow& withLoudness(std::optional<double> integrated, std::optional<double> peak) {
        lufsIntegrated = integrated;
        lufsTruePeak = peak;
        return *this;
    }
    SongRow& withStatus(std::string v) {
        status = std::move(v);
        return *this;
    }
    SongRow& withPath(std::string v) {
        processedPath = std::move(v);
        return *this;
    }
    SongRow& withAddedAt(std::int64_t v) {
        addedAt = v;
        return *this;
    }

    std::string id;
    std::string title = "Title";
    std::string artist = "Artist";
    std::optional<std::string> album = std::string("Album");
    std::optional<std::string> albumId;
    std::int64_t duration = 180;
    std::optional<std::string> coverPath;
    std::optional<double> lufsIntegrated;
    std::optional<double> lufsTruePeak;
    std::string status = "ready";
    std::string processedPath;            // "" gives a unique path that does not exist
    std::optional<std::int64_t> addedAt;  // the helpers' creation time when unset
};

// Each helper fails the running test (ADD_FAILURE) when its statement fails.
void insertSong(db::Executor& db, const SongRow& song);
void insertUser(db::Executor& db, const std::string& id, const std::string& username);
void insertArtist(db::Executor& db, const std::string& id, const std::string& name);
void linkSongArtist(db::Executor& db, const std::string& songId, const std::string& artistId, bool primary,
                    int position);
// Creates the genre when needed and links it to the song.
void linkSongGenre(db::Executor& db, const std::string& songId, const std::string& genreName);
void insertPlaylist(db::Executor& db, const std::string& id, const std::string& userId,
                    const std::optional<std::string>& defaultType = std::nullopt);
void addPlaylistSong(db::Executor& db, const std::string& playlistId, const std::string& songId);
void insertAlbum(db::Executor& db, const std::string& id, const std::string& name, const std::string& artist,
                 const std::optional<std::string>& coverSongId = std::nullopt);
// Creates the genre when needed and links it to the artist.
void linkArtistGenre(db::Executor& db, const std::string& artistId, const std::string& genreName);
void setArtistImage(db::Executor& db, const std::string& artistId, const std::string& imageUrl);
// One listen of the song by the user at that time (Unix seconds).
void insertListen(db::Executor& db, const std::string& userId, const std::string& songId,
                  std::int64_t playedAt);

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

// Creates the genre and a top genre of that id (named apart from the seeded
// ones) when needed, and maps the one onto the other.
void mapGenreToTopGenre(db::Executor& db, const std::string& genreName, const std::string& topGenreId);

}  // namespace auralcrate::testsupport
