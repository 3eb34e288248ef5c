// What the insights take from one pass over a user's listens: the totals,
// the plays per UTC day and the sums per song, from which the rankings of
// songs, artists and top genres are built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "listening/insights_scope.h"
#include "support/result.h"

namespace auralcrate::listening {

struct ListeningTotals {
    std::int64_t plays = 0;
    std::int64_t skips = 0;
};

struct DayCount {
    std::string day;  // the UTC date, "%Y-%m-%d"
    std::int64_t total = 0;
    std::int64_t skips = 0;
};

// The listens of one song, artist or top genre: how many, how many of them
// skipped (a listen whose `skipped` is 1) and the latest play.
struct GroupTotals {
    std::string id;
    std::int64_t plays = 0;
    std::int64_t skips = 0;
    std::int64_t lastPlayed = 0;

    // Counts the other group's listens in this one.
    void add(const GroupTotals& other);
};

struct ListenSums {
    ListeningTotals totals;
    std::vector<DayCount> byDay;     // the kInsightDays latest UTC days with listens, newest first
    std::vector<GroupTotals> songs;  // every listened song once (songs of any status), by song id
};

inline constexpr std::int64_t kInsightDays = 30;

// One statement over the covering index of the user's listens, and one that
// names the days found.
Result<ListenSums> sumListens(db::Executor& db, const InsightsScope& scope);

}  // namespace auralcrate::listening
