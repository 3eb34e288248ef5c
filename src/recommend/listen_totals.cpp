#include "recommend/listen_totals.h"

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
        inMode = "CASE WHEN listening_mode = ? THEN 1 ELSE 0 END";
        params.emplace_back(mode);
    }
    std::string sql = fmt::format(
        "SELECT song_id, in_mode, SUM(w), SUM(CASE WHEN skipped = 1 THEN w ELSE 0 END), MAX(played_at) "
        "FROM (SELECT song_id, skipped, played_at, {} AS w, {} AS in_mode "
        "FROM listening_history WHERE user_id = ?",
        weight, inMode);
    params.emplace_back(userId);
    if (window.since > 0) {
        sql += " AND played_at >= ?";
        params.emplace_back(window.since);
    }
    sql += ") GROUP BY song_id, in_mode";

    auto rows = db.query(sql, params);
    if (!rows) return rows.error();
    ListenTotals totals;
    for (const db::Row& row : rows->rows) {
        SongListenTotals& song = totals[row.text(0)];
        const WeightedCounts counts{row.real(2), row.real(3), true};
        if (row.integer(1) == 1) song.inMode.add(counts);
        song.all.add(counts);
        song.lastPlayedAt = std::max(song.lastPlayedAt, row.integer(4));
    }
    return totals;
}

}  // namespace auralcrate::recommend
