#include "recommend/listen_totals.h"

#include <algorithm>

#include <fmt/format.h>

namespace auralcrate::recommend {

Result<ListenTotals> loadListenTotals(db::Executor& db, const std::string& userId, const std::string& mode,
                                      const ListenWindow& window) {
    db::Params params;
    std::string weight = "1.0";
    if (window.decayDays > 0) {
        weight = "MAX(0, 1 - ((? - played_at) / 86400.0) / ?)";
        params.emplace_back(window.now);
        params.emplace_back(static_cast<double>(window.decayDays));
    }
    std::string inMode = "1";
    if (!mode.empty()) {
        inMode = "listening_mode = ?";
        params.emplace_back(mode);
    }
    // One row per song: the sums over all its counted listens and over those
    // in the mode (in_mode is 1 for a listen in the mode, else 0 or NULL).
    std::string sql = fmt::format(
        "SELECT song_id, SUM(w), SUM(CASE WHEN skipped = 1 THEN w ELSE 0 END), "
        "SUM(CASE WHEN in_mode THEN w ELSE 0 END), SUM(CASE WHEN in_mode AND skipped = 1 THEN w ELSE 0 END), "
        "MAX(COALESCE(in_mode, 0)), MAX(played_at) "
        "FROM (SELECT song_id, skipped, played_at, {} AS w, {} AS in_mode "
        "FROM listening_history WHERE user_id = ?",
        weight, inMode);
    params.emplace_back(userId);
    if (window.since > 0) {
        sql += " AND played_at >= ?";
        params.emplace_back(window.since);
    }
    sql += ") GROUP BY song_id";

    auto rows = db.query(sql, params);
    if (!rows) return rows.error();
    ListenTotals totals;
    totals.reserve(rows->rows.size());
    for (const db::Row& row : rows->rows) {
        SongListenTotals& song = totals[row.text(0)];
        song.all = {row.real(1), row.real(2), true};
        if (row.integer(5) == 1) song.inMode = {row.real(3), row.real(4), true};
        song.lastPlayedAt = row.integer(6);
    }
    return totals;
}

}  // namespace auralcrate::recommend
