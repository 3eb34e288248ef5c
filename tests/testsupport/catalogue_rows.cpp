/*
 * Writes catalogue rows with plain SQL so that tests can set up songs, users, playlists, genres
 * and listens without the program's own write paths. The helpers bind their values and pass them
 * to one function that turns a failed statement into a test failure. Parents must be inserted
 * before the rows that refer to them when foreign keys are enforced; the genre helpers create the
 * genre themselves, but not the song or artist.
 */
#include "testsupport/catalogue_rows.h"

#include <atomic>

#include <gtest/gtest.h>

namespace auralcrate::testsupport {
namespace {

// One fixed time for the rows, so results do not depend on the clock.
constexpr std::int64_t kCreatedAt = 1'700'000'000;

// ADD_FAILURE does not stop the test, so the caller's next statements still run after a failure.
void run(db::Executor& db, std::string_view sql, const db::Params& params) {
    auto done = db.exec(sql, params);
    if (!done) ADD_FAILURE() << sql << ": " << done.error().message;
}

db::Value optionalReal(const std::optional<double>& v) {
    return v ? db::Value(*v) : db::Value(nullptr);
}

}  // namespace

void insertSong(db::Executor& db, const SongRow& song) {
    // The path is derived from the id to stay distinct per song: "s1" gives
    // "/nonexistent/s1.opus".
    const std::string processed =
        song.processedPath.empty() ? "/nonexistent/" + song.id + ".opus" : song.processedPath;
    run(db,
        "INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration, cover_path, "
        "added_at, status, album_id, lufs_integrated, lufs_true_peak) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {song.id, song.title, song.artist, db::nullableText(song.album), "/original/" + song.id, processed,
         song.duration, db::nullableText(song.coverPath), song.addedAt.value_or(kCreatedAt), song.status,
         db::nullableText(song.albumId), optionalReal(song.lufsIntegrated), optionalReal(song.lufsTruePeak)});
}

void insertUser(db::Executor& db, const std::string& id, const std::string& username) {
    run(db, "INSERT INTO users (id, username, password_hash, is_admin, created_at) VALUES (?, ?, 'x', 0, ?)",
        {id, username, kCreatedAt});
}

void insertArtist(db::Executor& db, const std::string& id, const std::string& name) {
    run(db, "INSERT INTO artists (id, name, updated_at) VALUES (?, ?, ?)", {id, name, kCreatedAt});
}

void linkSongArtist(db::Executor& db, const std::string& songId, const std::string& artistId, bool primary,
                    int position) {
    run(db, "INSERT INTO song_artists (song_id, artist_id, is_primary, position) VALUES (?, ?, ?, ?)",
        {songId, artistId, std::int64_t{primary ? 1 : 0}, std::int64_t{position}});
}

void linkSongGenre(db::Executor& db, const std::string& songId, const std::string& genreName) {
    // IGNORE leaves a genre that already exists untouched. The link then finds the id by name, so
    // it also works for a genre stored under an id other than "genre-" plus its name.
    run(db, "INSERT OR IGNORE INTO genres (id, name) VALUES (?, ?)", {"genre-" + genreName, genreName});
    // The link is a plain INSERT, so a key clash, such as linking the same pair twice, fails the
    // test.
    run(db,
        "INSERT INTO song_genres (song_id, genre_id, source) "
        "SELECT ?, id, 'admin' FROM genres WHERE name = ?",
        {songId, genreName});
}

void insertPlaylist(db::Executor& db, const std::string& id, const std::string& userId,
                    const std::optional<std::string>& defaultType) {
    run(db,
        "INSERT INTO playlists (id, user_id, name, default_type, created_at, updated_at) VALUES (?, ?, ?, ?, "
        "?, ?)",
        {id, userId, "Playlist " + id, db::nullableText(defaultType), kCreatedAt, kCreatedAt});
}

void addPlaylistSong(db::Executor& db, const std::string& playlistId, const std::string& songId) {
    // The position is the number of songs already in the playlist, so songs added in turn get 0,
    // 1, 2. The playlist id is bound twice, once for the row and once for the count.
    run(db,
        "INSERT INTO playlist_songs (id, playlist_id, song_id, position, added_at) "
        "VALUES (?, ?, ?, (SELECT COUNT(*) FROM playlist_songs WHERE playlist_id = ?), ?)",
        {playlistId + "/" + songId, playlistId, songId, playlistId, kCreatedAt});
}

void insertAlbum(db::Executor& db, const std::string& id, const std::string& name, const std::string& artist,
                 const std::optional<std::string>& coverSongId) {
    run(db, "INSERT INTO albums (id, name, artist, cover_song_id, created_at) VALUES (?, ?, ?, ?, ?)",
        {id, name, artist, db::nullableText(coverSongId), kCreatedAt});
}

namespace {

std::string nextListenId() {
    // Shared by the whole process and atomic, so ids stay distinct across tests and threads:
    // "listen-0", "listen-1" and so on.
    static std::atomic<int> next{0};
    return "listen-" + std::to_string(next++);
}

}  // namespace

void linkArtistGenre(db::Executor& db, const std::string& artistId, const std::string& genreName) {
    run(db, "INSERT OR IGNORE INTO genres (id, name) VALUES (?, ?)", {"genre-" + genreName, genreName});
    // Works like the song link, but records 'spotify' as the source instead of 'admin'.
    run(db,
        "INSERT INTO artist_genres (artist_id, genre_id, source) "
        "SELECT ?, id, 'spotify' FROM genres WHERE name = ?",
        {artistId, genreName});
}

void setArtistImage(db::Executor& db, const std::string& artistId, const std::string& imageUrl) {
    // An unknown artist id changes no row and is not reported as a failure.
    run(db, "UPDATE artists SET image_url = ? WHERE id = ?", {imageUrl, artistId});
}

void insertListen(db::Executor& db, const std::string& userId, const std::string& songId,
                  std::int64_t playedAt) {
    // Listened time and duration are both 1000 ms, which makes this a listen to the full length.
    run(db,
        "INSERT INTO listening_history (id, user_id, song_id, played_at, listened_ms, duration_ms) "
        "VALUES (?, ?, ?, ?, 1000, 1000)",
        {nextListenId(), userId, songId, playedAt});
}

void insertListen(db::Executor& db, const ListenRow& listen) {
    // Leaves duration_ms out, so the column takes its default.
    run(db,
        "INSERT INTO listening_history (id, user_id, song_id, played_at, listened_ms, skipped, "
        "listening_mode) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {nextListenId(), listen.userId, listen.songId, listen.playedAt,
         listen.listenedMs == 0 ? db::Value(nullptr) : db::Value(listen.listenedMs),
         std::int64_t{listen.skipped ? 1 : 0}, db::nullableText(listen.listeningMode)});
}

void mapGenreToTopGenre(db::Executor& db, const std::string& genreName, const std::string& topGenreId) {
    run(db, "INSERT OR IGNORE INTO genres (id, name) VALUES (?, ?)", {"genre-" + genreName, genreName});
    // An existing top genre with this id keeps its name and slug. For a new one, "x" gives the
    // name "Test x" and the slug "test-x".
    run(db, "INSERT OR IGNORE INTO top_genres (id, name, slug) VALUES (?, ?, ?)",
        {topGenreId, "Test " + topGenreId, "test-" + topGenreId});
    run(db,
        "INSERT OR IGNORE INTO genre_top_map (genre_id, top_genre_id) "
        "SELECT id, ? FROM genres WHERE name = ?",
        {topGenreId, genreName});
}

}  // namespace auralcrate::testsupport
