#include "listening/listen_sums.h"

#include <map>
#include <optional>
#include <unordered_map>

namespace auralcrate::listening {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// The times SQLite's date functions accept as Unix seconds: from noon of
// 24 November 4714 BC (Julian day 0) to the last second of the year 9999.
// Outside, strftime gives NULL; the first accepted day begins at noon, so the
// range is checked per listen rather than per day.
constexpr std::int64_t kFirstDatedSecond = -210'866'760'000;
constexpr std::int64_t kLastDatedSecond = 253'402'300'799;

std::int64_t dayNumber(std::int64_t unixSeconds) {
    std::int64_t day = unixSeconds / kSecondsPerDay;
    if (unixSeconds % kSecondsPerDay < 0) --day;
    return day;
}

// The listens of one UTC day and one of their times, by which the day is named.
struct DayTally {
    std::int64_t someTime = 0;
    std::int64_t total = 0;
    std::int64_t skips = 0;
};

// Each day's date as SQLite's strftime('%Y-%m-%d', …, 'unixepoch') writes it,
// asked for all days in one statement so that the text is the database's own
// (and NULL, outside its date range, stays NULL: nullopt).
Result<std::vector<std::optional<std::string>>> dayTexts(db::Executor& db,
                                                         const std::vector<DayTally>& days) {
    std::string times = "[";
    for (const DayTally& day : days) {
        if (times.size() > 1) times += ',';
        times += std::to_string(day.someTime);
    }
    times += ']';
    auto rows = db.query("SELECT key, strftime('%Y-%m-%d', value, 'unixepoch') FROM json_each(?)", {times});
    if (!rows) return rows.error();
    std::vector<std::optional<std::string>> texts(days.size());
    for (const db::Row& row : rows->rows) {
        const std::int64_t at = row.integer(0);
        if (row.size() == 2 && at >= 0 && at < static_cast<std::int64_t>(texts.size()) && !row.isNull(1))
            texts[static_cast<std::size_t>(at)] = row.text(1);
    }
    return texts;
}

// The days grouped by their date text (as the listens are grouped by it),
// newest first, the listens outside the date range last (NULL sorts lowest),
// at most kInsightDays.
Result<std::vector<DayCount>> latestDays(db::Executor& db,
                                         const std::unordered_map<std::int64_t, DayTally>& tallies,
                                         const DayTally& outOfRange) {
    std::vector<DayTally> days;
    days.reserve(tallies.size());
    for (const auto& [number, tally] : tallies) days.push_back(tally);
    auto texts = days.empty() ? std::vector<std::optional<std::string>>() : dayTexts(db, days);
    if (!texts) return texts.error();
    std::map<std::string, DayCount> dated;
    DayCount undated{"", outOfRange.total, outOfRange.skips};
    for (std::size_t i = 0; i < days.size(); ++i) {
        DayCount& count = (*texts)[i] ? dated[*(*texts)[i]] : undated;
        count.total += days[i].total;
        count.skips += days[i].skips;
    }
    std::vector<DayCount> latest;
    for (auto it = dated.rbegin(); it != dated.rend() && latest.size() < kInsightDays; ++it) {
        it->second.day = it->first;
        latest.push_back(std::move(it->second));
    }
    if (undated.total > 0 && latest.size() < kInsightDays) latest.push_back(std::move(undated));
    return latest;
}

}  // namespace

void GroupTotals::add(const GroupTotals& other) {
    if (other.plays == 0) return;
    if (plays == 0 || other.lastPlayed > lastPlayed) lastPlayed = other.lastPlayed;
    plays += other.plays;
    skips += other.skips;
}

Result<ListenSums> sumListens(db::Executor& db, const InsightsScope& scope) {
    // In song id order, so that each song's listens come together; stepped
    // rather than held, since a long history is hundreds of thousands of rows.
    ListenSums sums;
    std::unordered_map<std::int64_t, DayTally> days;
    DayTally undated;
    const Status read = db.forEachRow(
        "SELECT h.song_id, h.played_at, CASE WHEN h.skipped = 1 THEN 1 ELSE 0 END "
        "FROM listening_history h" +
            scopeCondition(scope) + " ORDER BY h.song_id",
        scopeParams(scope), [&](const db::RowView& row) {
            if (row.size() != 3) return;
            const std::string_view songId = row.text(0);
            const GroupTotals listen{"", 1, row.integer(2), row.integer(1)};
            if (sums.songs.empty() || sums.songs.back().id != songId)
                sums.songs.push_back({std::string(songId), 0, 0, 0});
            sums.songs.back().add(listen);
            sums.totals.plays += 1;
            sums.totals.skips += listen.skips;
            const bool dated =
                listen.lastPlayed >= kFirstDatedSecond && listen.lastPlayed <= kLastDatedSecond;
            DayTally& day = dated ? days[dayNumber(listen.lastPlayed)] : undated;
            day.someTime = listen.lastPlayed;
            day.total += 1;
            day.skips += listen.skips;
        });
    if (!read) return read.error();
    if (!days.empty() || undated.total > 0) {
        auto latest = latestDays(db, days, undated);
        if (!latest) return latest.error();
        sums.byDay = std::move(*latest);
    }
    return sums;
}

}  // namespace auralcrate::listening
