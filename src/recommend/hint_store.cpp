/*
 * Writes and deletes single hint rows, each call running one statement and passing its outcome
 * through a shared helper that keeps only success or the error. Weights are clamped on the way in,
 * so callers need not do it.
 */
#include "recommend/hint_store.h"

#include "recommend/hints.h"

namespace auralcrate::recommend {
namespace {

// The row count is dropped, so clearing a hint that was never stored succeeds as well.
Status done(const Result<std::int64_t>& changed) {
    if (!changed) return changed.error();
    return {};
}

}  // namespace

Status upsertSongHint(db::Executor& db, const Clock& clock, const std::string& userId,
                      const std::string& songId, double weight) {
    // The key has no source, so a user has one row per song and a later write replaces its weight,
    // source and time.
    return done(db.exec(
        "INSERT INTO user_song_hints (user_id, song_id, weight, updated_at, source) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (user_id, song_id) DO UPDATE SET weight = excluded.weight, source = excluded.source, "
        "updated_at = excluded.updated_at",
        {userId, songId, clampHintWeight(weight), clock.nowSeconds(), std::string(kExplicitHintSource)}));
}

Status clearSongHint(db::Executor& db, const std::string& userId, const std::string& songId) {
    return done(db.exec("DELETE FROM user_song_hints WHERE user_id = ? AND song_id = ?", {userId, songId}));
}

Status upsertArtistHint(db::Executor& db, const Clock& clock, const std::string& userId,
                        const std::string& artistId, const std::string& source, double weight) {
    // Here the source is part of the key, so an explicit and an inferred row for the same artist
    // can stand side by side and neither overwrites the other.
    return done(
        db.exec("INSERT INTO user_artist_hints (user_id, artist_id, weight, updated_at, source) VALUES (?, "
                "?, ?, ?, ?) "
                "ON CONFLICT (user_id, artist_id, source) DO UPDATE SET weight = excluded.weight, "
                "updated_at = excluded.updated_at",
                {userId, artistId, clampHintWeight(weight), clock.nowSeconds(), source}));
}

Status clearArtistHint(db::Executor& db, const std::string& userId, const std::string& artistId,
                       const std::string& source) {
    // Matching the source keeps the artist's row from the other source in place.
    return done(db.exec("DELETE FROM user_artist_hints WHERE user_id = ? AND artist_id = ? AND source = ?",
                        {userId, artistId, source}));
}

}  // namespace auralcrate::recommend
