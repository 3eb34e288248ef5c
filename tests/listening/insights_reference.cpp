/*
 * Answers each insights figure with a plain grouping statement over the listens in scope, as the
 * yardstick for the code under test. The scope becomes a WHERE clause and an argument list that
 * must stay in step, and a limit, where there is one, is bound last. Rows come back as tuples, and
 * the results under test are turned into the same tuples, so that whole lists can be compared with
 * their order.
 */
#include "insights_reference.h"

#include <gtest/gtest.h>

namespace auralcrate::listening::reference {
namespace {

constexpr const char* kSkips = "COALESCE(SUM(CASE WHEN h.skipped = 1 THEN 1 ELSE 0 END), 0)";

// Without a mode all listens of the user count, also those with a NULL mode. With one, the NULL
// listens drop out, as NULL equals nothing in SQL.
std::string where(const InsightsScope& scope) {
    return scope.mode ? " WHERE h.user_id = ? AND h.listening_mode = ?" : " WHERE h.user_id = ?";
}

db::Params params(const InsightsScope& scope) {
    db::Params out{scope.userId};
    if (scope.mode) out.emplace_back(*scope.mode);
    return out;
}

db::Rows run(db::Executor& db, const std::string& sql, db::Params args) {
    auto rows = db.query(sql, args);
    EXPECT_TRUE(rows.ok()) << rows.error().message << "\n" << sql;
    return rows ? std::move(*rows) : db::Rows{};
}

// Up to the GROUP BY: id, name, artist, album, cover path, plays, skips, last.
std::string grouped(const InsightsScope& scope, Kind kind) {
    const std::string sums = std::string(", COUNT(*), ") + kSkips + ", MAX(h.played_at)";
    switch (kind) {
        case Kind::Song:
            // The join drops listens whose song has no row, so the plays of all songs may add up
            // to less than the totals.
            return "SELECT h.song_id, s.title, s.artist, COALESCE(s.album, ''), COALESCE(s.cover_path, '')" +
                   sums + " FROM listening_history h JOIN songs s ON s.id = h.song_id" + where(scope) +
                   " GROUP BY h.song_id";
        case Kind::Artist:
            // A listen counts once for each primary artist that has a row: a song with two adds to
            // both, one with none to nobody.
            return "SELECT a.id, a.name, '', '', ''" + sums +
                   " FROM listening_history h JOIN song_artists sa ON sa.song_id = h.song_id AND "
                   "sa.is_primary = 1 JOIN artists a ON a.id = sa.artist_id" +
                   where(scope) + " GROUP BY a.id";
        case Kind::TopGenre:
            // A song's genres: its own, or its primary artists' when it has none.
            return "WITH song_genre_links(song_id, genre_id) AS (SELECT sg.song_id, sg.genre_id FROM "
                   "song_genres sg UNION ALL SELECT sa.song_id, ag.genre_id FROM song_artists sa JOIN "
                   "artist_genres ag ON ag.artist_id = sa.artist_id WHERE sa.is_primary = 1 AND NOT EXISTS "
                   "(SELECT 1 FROM song_genres own WHERE own.song_id = sa.song_id)) "
                   "SELECT tg.slug, tg.name, '', '', ''" +
                   sums +
                   " FROM listening_history h JOIN song_genre_links g ON g.song_id = h.song_id "
                   "JOIN genre_top_map m ON m.genre_id = g.genre_id JOIN top_genres tg ON tg.id = "
                   "m.top_genre_id" +
                   where(scope) + " GROUP BY tg.id";
    }
    return {};
}

std::vector<Group> readGroups(db::Executor& db, const std::string& sql, const InsightsScope& scope,
                              std::int64_t limit) {
    db::Params args = params(scope);
    args.emplace_back(limit);
    std::vector<Group> out;
    for (const db::Row& r : run(db, sql, args).rows)
        out.emplace_back(r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.integer(5), r.integer(6),
                         r.integer(7));
    return out;
}

}  // namespace

ListeningTotals totals(db::Executor& db, const InsightsScope& scope) {
    const db::Rows rows =
        run(db, std::string("SELECT COUNT(*), ") + kSkips + " FROM listening_history h" + where(scope),
            params(scope));
    // An aggregate without GROUP BY yields one row even over no listens, where SUM is NULL and
    // kSkips turns it into 0. No row at all means that the statement failed.
    if (rows.rows.empty()) return {};
    return {rows.rows[0].integer(0), rows.rows[0].integer(1)};
}

// Only days with listens have a row, and the limit keeps the latest. Times that strftime cannot
// date share one NULL day, which SQLite sorts last in descending order, so the limit cuts it
// first.
std::vector<Day> byDay(db::Executor& db, const InsightsScope& scope) {
    db::Params args = params(scope);
    args.emplace_back(kInsightDays);
    std::vector<Day> out;
    for (const db::Row& r :
         run(db,
             std::string("SELECT strftime('%Y-%m-%d', h.played_at, 'unixepoch') AS day, COUNT(*), ") +
                 kSkips + " FROM listening_history h" + where(scope) +
                 " GROUP BY day ORDER BY day DESC LIMIT ?",
             args)
             .rows)
        out.emplace_back(r.text(0), r.integer(1), r.integer(2));
    return out;
}

std::vector<Group> mostPlayed(db::Executor& db, const InsightsScope& scope, Kind kind, std::int64_t limit) {
    return readGroups(db, grouped(scope, kind) + " ORDER BY COUNT(*) DESC, MAX(h.played_at) DESC LIMIT ?",
                      scope, limit);
}

// A group needs two listens to qualify. With 1 skip in 3 plays the cast gives about 0.33, where
// integer division would give 0 and tie it with groups never skipped.
std::vector<Group> mostSkipped(db::Executor& db, const InsightsScope& scope, Kind kind, std::int64_t limit) {
    return readGroups(db,
                      grouped(scope, kind) + " HAVING COUNT(*) >= 2 ORDER BY CAST(" + kSkips +
                          " AS REAL) / COUNT(*) DESC, COUNT(*) DESC LIMIT ?",
                      scope, limit);
}

// The fields must follow the column order of grouped, as in readGroups, for the tuples to be
// comparable.
std::vector<Group> groups(const std::vector<ListenGroup>& found) {
    std::vector<Group> out;
    for (const ListenGroup& g : found)
        out.emplace_back(g.id, g.name, g.artist, g.album, g.coverPath, g.plays, g.skips, g.lastPlayed);
    return out;
}

std::vector<Day> days(const std::vector<DayCount>& found) {
    std::vector<Day> out;
    for (const DayCount& d : found) out.emplace_back(d.day, d.total, d.skips);
    return out;
}

}  // namespace auralcrate::listening::reference
