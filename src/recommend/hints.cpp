/*
 * Turns hint actions into stored rows and reads a user's hints back. The setters map an action
 * word to a weight and go through the hint store, answering with the change only once the write
 * has succeeded. The readers query the tables directly, clamp each weight again and treat a failed
 * query as having nothing to give.
 */
#include "recommend/hints.h"

#include <algorithm>

#include "recommend/hint_store.h"

namespace auralcrate::recommend {

double clampHintWeight(double weight) {
    return std::clamp(weight, -1.0, 1.0);
}

bool isInvalidHintAction(const Error& error) {
    // The message is compared as well as the kind, so the setters must keep returning this same
    // constant.
    return error.kind == ErrorKind::Invalid && error.message == kInvalidHintActionMessage;
}

// Only the song's row changes here; the inferred dislike of its artist is recomputed separately,
// by refreshInferredArtistHint.
Result<HintChange> setSongHint(db::Executor& db, const Clock& clock, const std::string& userId,
                               const std::string& songId, const std::string& action) {
    if (action == "more" || action == "less") {
        const double weight = action == "more" ? kHintMore : kHintLess;
        if (auto stored = upsertSongHint(db, clock, userId, songId, weight); !stored) return stored.error();
        return HintChange{kExplicitHintSource, weight};
    }
    if (action == "clear") {
        if (auto cleared = clearSongHint(db, userId, songId); !cleared) return cleared.error();
        return HintChange{"", 0};
    }
    return invalid(kInvalidHintActionMessage);
}

Result<HintChange> setArtistHint(db::Executor& db, const Clock& clock, const std::string& userId,
                                 const std::string& artistId, const std::string& action) {
    // "more" matches neither branch and ends in the invalid action error, with nothing written.
    if (action == "less") {
        if (auto stored = upsertArtistHint(db, clock, userId, artistId, kExplicitHintSource, kHintLess);
            !stored)
            return stored.error();
        return HintChange{kExplicitHintSource, kHintLess};
    }
    if (action == "clear") {
        if (auto cleared = clearArtistHint(db, userId, artistId, kExplicitHintSource); !cleared)
            return cleared.error();
        // Unlike a cleared song hint, this still names the explicit source. The weight 0 describes
        // that hint alone, as an inferred dislike may still apply.
        return HintChange{kExplicitHintSource, 0};
    }
    return invalid(kInvalidHintActionMessage);
}

HintSnapshot loadUserHints(db::Executor& db, const std::string& userId) {
    HintSnapshot snapshot;
    auto songs = db.query("SELECT song_id, weight FROM user_song_hints WHERE user_id = ?", {userId});
    if (!songs) return snapshot;
    for (const db::Row& row : songs->rows) snapshot.song[row.text(0)] = clampHintWeight(row.real(1));

    // The sort order and try_emplace work together: the first row seen for an artist wins. An
    // explicit -1 therefore beats a newer inferred -0.65, and assigning with [] instead would let
    // the last row win.
    auto artists = db.query(
        "SELECT artist_id, weight FROM user_artist_hints WHERE user_id = ? "
        "ORDER BY CASE WHEN source = 'explicit' THEN 0 ELSE 1 END, updated_at DESC",
        {userId});
    // Song hints already read are kept when this query fails.
    if (!artists) return snapshot;
    for (const db::Row& row : artists->rows)
        snapshot.artist.try_emplace(row.text(0), clampHintWeight(row.real(1)));
    return snapshot;
}

// Keeps one entry per stored row, so an artist with both an explicit and an inferred hint appears
// twice.
std::vector<StoredArtistHint> listArtistHints(db::Executor& db, const std::string& userId) {
    std::vector<StoredArtistHint> hints;
    auto rows = db.query(
        "SELECT artist_id, source, weight FROM user_artist_hints WHERE user_id = ? ORDER BY updated_at DESC",
        {userId});
    if (!rows) return hints;
    for (const db::Row& row : rows->rows) {
        if (row.isNull(0)) continue;
        hints.push_back({row.text(0), row.text(1), clampHintWeight(row.real(2))});
    }
    return hints;
}

std::optional<std::string> primaryArtistOf(db::Executor& db, const std::string& songId) {
    // With several primary artists, the one at the lowest position is taken.
    auto row = db.queryRow(
        "SELECT artist_id FROM song_artists WHERE song_id = ? AND is_primary = 1 ORDER BY position LIMIT 1",
        {songId});
    // The first test catches a failed query, the second a query that found no row.
    if (!row || !row->has_value()) return std::nullopt;
    return (*row)->text(0);
}

}  // namespace auralcrate::recommend
