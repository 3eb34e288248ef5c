#include "recommend/listen_totals.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace auralcrate::recommend {
namespace {

// A listen's weight and whether it is in the mode (1, else 0 or NULL), as
// SQL over the listens' own columns, with their bound values in order.
struct Terms {
    std::string weight = "1.0";
    std::string inMode = "1";
    db::Params params;
};

Terms terms(const std::string& mode, const ListenWindow& window) {
    Terms t;
    if (window.decayDays > 0) {
        t.weight = "MAX(0, 1 - ((? - played_at) / 86400.0) / ?)";
        t.params.emplace_back(window.now);
        t.params.emplace_back(static_cast<double>(window.decayDays));
    }
    if (!mode.empty()) {
        t.inMode = "listening_mode = ?";
        t.params.emplace_back(mode);
    }
    return t;
}

// The counted listens: the user's, from `since` on.
std::string countedListens(const ListenWindow& window, db::Params& params, const std::string& userId) {
    params.emplace_back(userId);
    std::string where = "FROM listening_history WHERE user_id = ?";
    if (window.since > 0) {
        where += " AND played_at >= ?";
        params.emplace_back(window.since);
    }
    return where;
}

// One row per song: the sums over all its counted listens and over those
// in the mode. SQLite sums the weights in the order it reads the listens,
// which is the order of idx_listening_history_user_song_totals.
Result<ListenTotals> groupedTotals(db::Executor& db, const std::string& userId, const std::string& mode,
                                   const ListenWindow& window) {
    Terms t = terms(mode, window);
    std::string sql = fmt::format(
        "SELECT song_id, SUM(w), SUM(CASE WHEN skipped = 1 THEN w ELSE 0 END), "
        "SUM(CASE WHEN in_mode THEN w ELSE 0 END), SUM(CASE WHEN in_mode AND skipped = 1 THEN w ELSE 0 END), "
        "MAX(COALESCE(in_mode, 0)), MAX(played_at) "
        "FROM (SELECT song_id, skipped, played_at, {} AS w, {} AS in_mode ",
        t.weight, t.inMode);
    sql += countedListens(window, t.params, userId) + ") GROUP BY song_id";

    auto rows = db.query(sql, t.params);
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

// One song's listens being summed as SQLite's SUM sums them: a double added
// in read order (an integer 0 adds 0.0), so the sums are the grouped
// statement's to the last bit.
struct Group {
    std::string songId;
    bool blobId = false;  // a text and a blob of the same bytes are different songs to GROUP BY
    double total = 0, skips = 0, modeTotal = 0, modeSkips = 0;
    bool anyInMode = false;
    std::int64_t lastPlayedAt = 0;
};

// The statement's own arithmetic on one listen, for the listens it takes
// exactly: an integer played_at (a real or a text one compares and converts
// otherwise) whose distance from now fits in 64 bits.
class ListenReader {
public:
    ListenReader(const std::string& mode, const ListenWindow& window) : mode_(mode), window_(window) {}

    // False when the listen is none the reader takes.
    bool add(const db::RowView& row, std::vector<Group>& groups) const {
        using Type = db::RowView::Type;
        if (row.type(2) != Type::Integer) return false;
        const std::int64_t playedAt = row.integer(2);
        double weight = 1.0;
        if (window_.decayDays > 0) {
            std::int64_t elapsed = 0;
            if (__builtin_sub_overflow(window_.now, playedAt, &elapsed)) return false;
            // MAX(0, 1 - ((now - played_at) / 86400.0) / decay), step by step.
            const double left = 1.0 - (static_cast<double>(elapsed) / kSecondsPerDay) /
                                          static_cast<double>(window_.decayDays);
            weight = left > 0 ? left : 0.0;
        }
        const Type skippedType = row.type(1);
        const bool skipped = (skippedType == Type::Integer && row.integer(1) == 1) ||
                             (skippedType == Type::Real && row.real(1) == 1.0);
        // listening_mode = ? holds only for a text of the same bytes; with
        // no mode every listen is in it.
        const bool inMode = mode_.empty() || (row.type(3) == Type::Text && row.text(3) == mode_);

        const std::string_view songId = row.text(0);
        const bool blobId = row.type(0) == Type::Blob;
        if (groups.empty() || groups.back().songId != songId || groups.back().blobId != blobId) {
            groups.push_back(Group{std::string(songId), blobId});
            groups.back().lastPlayedAt = playedAt;
        }
        Group& group = groups.back();
        group.total += weight;
        group.skips += skipped ? weight : 0.0;
        group.modeTotal += inMode ? weight : 0.0;
        group.modeSkips += inMode && skipped ? weight : 0.0;
        group.anyInMode = group.anyInMode || inMode;
        group.lastPlayedAt = std::max(group.lastPlayedAt, playedAt);
        return true;
    }

private:
    static constexpr double kSecondsPerDay = 86400.0;
    const std::string& mode_;
    const ListenWindow& window_;
};

}  // namespace

Result<ListenTotals> loadListenTotals(db::Executor& db, const std::string& userId, const std::string& mode,
                                      const ListenWindow& window) {
    // The plain listens in the grouped statement's order, summed here: the
    // statement's expressions and aggregates cost more than reading the
    // rows. A listen the reader does not take hands the work back to the
    // statement.
    db::Params params;
    std::string sql = "SELECT song_id, skipped, played_at, listening_mode " +
                      countedListens(window, params, userId) +
                      " ORDER BY song_id, played_at, skipped, listening_mode, listened_ms";
    std::vector<Group> groups;
    const ListenReader reader(mode, window);
    bool taken = true;
    const Status read = db.forEachRow(sql, params, [&](const db::RowView& row) {
        if (taken) taken = reader.add(row, groups);
    });
    if (!read) return read.error();
    if (!taken) return groupedTotals(db, userId, mode, window);

    ListenTotals totals;
    totals.reserve(groups.size());
    for (Group& group : groups) {
        SongListenTotals& song = totals[std::move(group.songId)];
        song.all = {group.total, group.skips, true};
        if (group.anyInMode) song.inMode = {group.modeTotal, group.modeSkips, true};
        song.lastPlayedAt = group.lastPlayedAt;
    }
    return totals;
}

}  // namespace auralcrate::recommend
