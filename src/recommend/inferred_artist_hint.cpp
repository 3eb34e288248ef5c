// The inferred dislike of an artist, recomputed whenever the user changes a
// hint that concerns the artist.
#include <algorithm>
#include <cmath>

#include "recommend/hint_store.h"
#include "recommend/hints.h"

namespace auralcrate::recommend {
namespace {

// Grows with the artist's catalogue, so a large catalogue needs more
// disliked songs than a small one before the whole artist is pushed down.
std::int64_t dislikeThreshold(std::int64_t songCount) {
    const double songs = static_cast<double>(std::max<std::int64_t>(2, songCount));
    return std::max<std::int64_t>(2, static_cast<std::int64_t>(std::ceil(std::log2(songs))));
}

Result<std::int64_t> count(db::Executor& db, std::string_view sql, const db::Params& params) {
    auto row = db.queryRow(sql, params);
    if (!row) return row.error();
    return row->has_value() ? (*row)->integer(0) : 0;
}

}  // namespace

ArtistHintRefresh refreshInferredArtistHint(db::Executor& db, const Clock& clock, const std::string& userId,
                                            const std::string& artistId) {
    ArtistHintRefresh refresh;
    ArtistHintStatus& status = refresh.status;
    status.artistId = artistId;

    auto songCount = count(db,
                           "SELECT COUNT(*) FROM songs s JOIN song_artists sa ON sa.song_id = s.id "
                           "WHERE sa.artist_id = ? AND sa.is_primary = 1 AND s.status = 'ready'",
                           {artistId});
    if (!songCount) {
        refresh.error = songCount.error();
        return refresh;
    }
    status.songCount = *songCount;
    status.threshold = dislikeThreshold(status.songCount);

    auto disliked = count(db,
                          "SELECT COUNT(DISTINCT h.song_id) FROM user_song_hints h "
                          "JOIN song_artists sa ON sa.song_id = h.song_id AND sa.is_primary = 1 "
                          "WHERE h.user_id = ? AND sa.artist_id = ? AND h.weight < 0",
                          {userId, artistId});
    if (!disliked) {
        refresh.error = disliked.error();
        return refresh;
    }
    status.dislikedCount = *disliked;

    const bool dislikes = status.dislikedCount >= status.threshold;
    Status written =
        dislikes ? upsertArtistHint(db, clock, userId, artistId, kInferredHintSource, kInferredArtistDislike)
                 : clearArtistHint(db, userId, artistId, kInferredHintSource);
    if (!written) {
        refresh.error = written.error();
        return refresh;
    }
    status.inferred = dislikes ? kInferredArtistDislike : 0;

    // A failed read of the explicit hint counts as none.
    auto explicitHint = db.queryRow(
        "SELECT weight FROM user_artist_hints WHERE user_id = ? AND artist_id = ? AND source = 'explicit'",
        {userId, artistId});
    if (explicitHint && explicitHint->has_value())
        status.explicitWeight = clampHintWeight((*explicitHint)->real(0));
    status.effective = status.explicitWeight != 0 ? status.explicitWeight : status.inferred;
    return refresh;
}

}  // namespace auralcrate::recommend
