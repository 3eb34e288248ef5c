/*
 * Reads the latest listens directly, and derives the other figures from one pass of sums per song.
 * Both take their user and mode from the scope, so they describe the same set of listens.
 */
#include "listening/insights.h"

#include "support/unicode_text.h"

namespace auralcrate::listening {

Result<std::vector<ListenDetail>> getRecentListening(db::Executor& db, const InsightsScope& scope) {
    db::Params params = scopeParams(scope);
    // The LIMIT placeholder comes after those of the scope condition, so its value has to be
    // appended last.
    params.emplace_back(kRecentInsightListens);
    auto rows = db.query(
        "SELECT h.song_id, s.title, s.artist, COALESCE(s.album, ''), h.played_at, h.skipped, "
        "COALESCE(h.listened_ms, 0), COALESCE(h.duration_ms, 0), COALESCE(h.skip_ms, 0), "
        "COALESCE(h.listening_mode, ''), COALESCE(s.cover_path, '') "
        "FROM listening_history h JOIN songs s ON s.id = h.song_id" +
            scopeCondition(scope) + " ORDER BY h.played_at DESC LIMIT ?",
        params);
    if (!rows) return rows.error();
    std::vector<ListenDetail> listens;
    for (const db::Row& row : rows->rows) {
        if (row.size() != 11) continue;
        // The values are positional: they follow the SELECT list and the field order of
        // ListenDetail, so a change to one needs the other two.
        listens.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4),
                           row.integer(5) == 1, row.integer(6), row.integer(7), row.integer(8),
                           text::trimSpace(row.text(9)), row.text(10)});
    }
    return listens;
}

ListeningFigures readListeningFigures(db::Executor& db, const InsightsScope& scope) {
    Result<ListenSums> listens = sumListens(db, scope);
    if (!listens) return {listens.error(), listens.error(), listens.error(), listens.error()};
    // Both rankings read listens->songs, so they must be finished before the return statement
    // moves listens away.
    Result<Rankings> songs = rankSongs(db, listens->songs);
    LinkRankings links = rankArtistsAndGenres(db, listens->songs);
    return {std::move(listens), std::move(songs), std::move(links.artists), std::move(links.topGenres)};
}

}  // namespace auralcrate::listening
