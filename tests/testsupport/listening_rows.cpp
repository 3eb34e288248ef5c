/*
 * Inserts listening rows through whatever executor the test passes. Each statement goes through
 * run(), which records a failure but lets the test carry on. Genre ids are always "genre-" plus
 * the name, so the helpers can be called in any order and still refer to the same genre.
 */
#include "testsupport/listening_rows.h"

#include <atomic>

#include <gtest/gtest.h>

namespace auralcrate::testsupport {
namespace {

void run(db::Executor& db, std::string_view sql, const db::Params& params) {
    auto done = db.exec(sql, params);
    if (!done) ADD_FAILURE() << sql << ": " << done.error().message;
}

void ensureGenre(db::Executor& db, const std::string& genreName) {
    run(db, "INSERT OR IGNORE INTO genres (id, name) VALUES (?, ?)", {"genre-" + genreName, genreName});
}

}  // namespace

void insertListen(db::Executor& db, const ListenRow& listen) {
    // Shared by the whole process, so ids listen-0, listen-1 and so on do not repeat, even across
    // databases.
    static std::atomic<int> next{0};
    run(db,
        "INSERT INTO listening_history (id, user_id, song_id, played_at, listened_ms, skipped, "
        "listening_mode) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {"listen-" + std::to_string(next++), listen.userId, listen.songId, listen.playedAt,
         listen.listenedMs == 0 ? db::Value(nullptr) : db::Value(listen.listenedMs),
         std::int64_t{listen.skipped ? 1 : 0}, db::nullableText(listen.listeningMode)});
}

void linkArtistGenre(db::Executor& db, const std::string& artistId, const std::string& genreName) {
    ensureGenre(db, genreName);
    run(db, "INSERT INTO artist_genres (artist_id, genre_id, source) VALUES (?, ?, 'spotify')",
        {artistId, "genre-" + genreName});
}

void mapGenreToTopGenre(db::Executor& db, const std::string& genreName, const std::string& topGenreId) {
    ensureGenre(db, genreName);
    // Inserted before the mapping that refers to it; a conflicting row already there is kept as it
    // is.
    run(db, "INSERT OR IGNORE INTO top_genres (id, name, slug) VALUES (?, ?, ?)",
        {topGenreId, "Test " + topGenreId, "test-" + topGenreId});
    run(db, "INSERT OR IGNORE INTO genre_top_map (genre_id, top_genre_id) VALUES (?, ?)",
        {"genre-" + genreName, topGenreId});
}

}  // namespace auralcrate::testsupport
