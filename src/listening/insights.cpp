#include "listening/insights.h"

#include "support/unicode_text.h"

namespace auralcrate::listening {
namespace {

constexpr const char* kSkipCount = "COALESCE(SUM(CASE WHEN h.skipped = 1 THEN 1 ELSE 0 END), 0)";

// The user's listens ("h"), the mode condition when there is one. The user id
// is always the first argument, the mode the second.
std::string whereScope(const InsightsScope& scope) {
    return scope.mode ? " WHERE h.user_id = ? AND h.listening_mode = ?" : " WHERE h.user_id = ?";
}

db::Params scopeParams(const InsightsScope& scope) {
    db::Params params{scope.userId};
    if (scope.mode) params.emplace_back(*scope.mode);
    return params;
}

// A grouping statement up to its GROUP BY (columns id, name, artist, album,
// cover path, plays, skips, last play) and the expressions of its sums.
struct GroupStatement {
    std::string head;
    std::string plays;
    std::string skips;
    std::string lastPlay;
};

// The top genres sum the caller's listens per song first, so that each
// listened song's genres are looked up once rather than once per listen
// (joined per listen, the genre links were read for every listen of every
// top genre); the sums per top genre are the same.
std::string genreGroupHead(const InsightsScope& scope) {
    return std::string("WITH per_song AS MATERIALIZED (SELECT h.song_id, COUNT(*) AS plays, ") + kSkipCount +
           " AS skips, MAX(h.played_at) AS last FROM listening_history h" + whereScope(scope) +
           " GROUP BY h.song_id), "
           // The genres a song counts with: its own, or its primary artists'
           // when it has none; each with the song's sums.
           "genre_totals(genre_id, plays, skips, last) AS ("
           "SELECT sg.genre_id, p.plays, p.skips, p.last FROM per_song p "
           "JOIN song_genres sg ON sg.song_id = p.song_id "
           "UNION ALL "
           "SELECT ag.genre_id, p.plays, p.skips, p.last FROM per_song p "
           "JOIN song_artists sa ON sa.song_id = p.song_id AND sa.is_primary = 1 "
           "JOIN artist_genres ag ON ag.artist_id = sa.artist_id "
           "WHERE NOT EXISTS (SELECT 1 FROM song_genres own WHERE own.song_id = p.song_id)) "
           "SELECT tg.slug, tg.name, '', '', '', SUM(g.plays), SUM(g.skips), MAX(g.last) "
           "FROM genre_totals g JOIN genre_top_map m ON m.genre_id = g.genre_id "
           "JOIN top_genres tg ON tg.id = m.top_genre_id GROUP BY tg.id";
}

GroupStatement groupStatement(const InsightsScope& scope, GroupKind kind) {
    const std::string counts = std::string(", COUNT(*), ") + kSkipCount + ", MAX(h.played_at)";
    switch (kind) {
        case GroupKind::Song:
            return {"SELECT h.song_id, s.title, s.artist, COALESCE(s.album, ''), COALESCE(s.cover_path, '')" +
                        counts + " FROM listening_history h JOIN songs s ON s.id = h.song_id" +
                        whereScope(scope) + " GROUP BY h.song_id",
                    "COUNT(*)", kSkipCount, "MAX(h.played_at)"};
        case GroupKind::Artist:
            return {"SELECT a.id, a.name, '', '', ''" + counts +
                        " FROM listening_history h JOIN song_artists sa ON sa.song_id = h.song_id AND "
                        "sa.is_primary = 1 JOIN artists a ON a.id = sa.artist_id" +
                        whereScope(scope) + " GROUP BY a.id",
                    "COUNT(*)", kSkipCount, "MAX(h.played_at)"};
        case GroupKind::TopGenre:
            return {genreGroupHead(scope), "SUM(g.plays)", "SUM(g.skips)", "MAX(g.last)"};
    }
    return {};
}

Result<std::vector<ListenGroup>> readGroups(db::Executor& db, const std::string& sql,
                                            const InsightsScope& scope) {
    db::Params params = scopeParams(scope);
    params.emplace_back(kInsightRanking);
    auto rows = db.query(sql, params);
    if (!rows) return rows.error();
    std::vector<ListenGroup> groups;
    for (const db::Row& row : rows->rows) {
        if (row.size() != 8) continue;
        groups.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.integer(5),
                          row.integer(6), row.integer(7)});
    }
    return groups;
}

}  // namespace

Result<ListeningTotals> getListeningTotals(db::Executor& db, const InsightsScope& scope) {
    auto row = db.queryRow(
        std::string("SELECT COUNT(*), ") + kSkipCount + " FROM listening_history h" + whereScope(scope),
        scopeParams(scope));
    if (!row) return row.error();
    ListeningTotals totals;
    if (row->has_value()) totals = {(*row)->integer(0), (*row)->integer(1)};
    return totals;
}

Result<std::vector<ListenDetail>> getRecentListening(db::Executor& db, const InsightsScope& scope) {
    db::Params params = scopeParams(scope);
    params.emplace_back(kRecentInsightListens);
    auto rows = db.query(
        "SELECT h.song_id, s.title, s.artist, COALESCE(s.album, ''), h.played_at, h.skipped, "
        "COALESCE(h.listened_ms, 0), COALESCE(h.duration_ms, 0), COALESCE(h.skip_ms, 0), "
        "COALESCE(h.listening_mode, ''), COALESCE(s.cover_path, '') "
        "FROM listening_history h JOIN songs s ON s.id = h.song_id" +
            whereScope(scope) + " ORDER BY h.played_at DESC LIMIT ?",
        params);
    if (!rows) return rows.error();
    std::vector<ListenDetail> listens;
    for (const db::Row& row : rows->rows) {
        if (row.size() != 11) continue;
        listens.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4),
                           row.integer(5) == 1, row.integer(6), row.integer(7), row.integer(8),
                           text::trimSpace(row.text(9)), row.text(10)});
    }
    return listens;
}

Result<std::vector<DayCount>> getListeningByDay(db::Executor& db, const InsightsScope& scope) {
    db::Params params = scopeParams(scope);
    params.emplace_back(kInsightDays);
    auto rows = db.query(
        std::string("SELECT strftime('%Y-%m-%d', h.played_at, 'unixepoch') AS day, COUNT(*), ") + kSkipCount +
            " FROM listening_history h" + whereScope(scope) + " GROUP BY day ORDER BY day DESC LIMIT ?",
        params);
    if (!rows) return rows.error();
    std::vector<DayCount> days;
    for (const db::Row& row : rows->rows) {
        if (row.size() == 3) days.push_back({row.text(0), row.integer(1), row.integer(2)});
    }
    return days;
}

Result<std::vector<ListenGroup>> getTopGroups(db::Executor& db, const InsightsScope& scope, GroupKind kind) {
    const GroupStatement group = groupStatement(scope, kind);
    return readGroups(
        db, group.head + " ORDER BY " + group.plays + " DESC, " + group.lastPlay + " DESC LIMIT ?", scope);
}

Result<std::vector<ListenGroup>> getTopSkippedGroups(db::Executor& db, const InsightsScope& scope,
                                                     GroupKind kind) {
    const GroupStatement group = groupStatement(scope, kind);
    return readGroups(db,
                      group.head + " HAVING " + group.plays + " >= 2 ORDER BY CAST(" + group.skips +
                          " AS REAL) / " + group.plays + " DESC, " + group.plays + " DESC LIMIT ?",
                      scope);
}

}  // namespace auralcrate::listening
