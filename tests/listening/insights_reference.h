// The insights figures as one grouping statement each, every listen joined
// with its song's links: the form the figures are defined by, kept here as the
// reference the one-pass figures (listening/insights.h) are held against.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "db/database.h"
#include "listening/insights.h"

namespace auralcrate::listening::reference {

// id, name, artist, album, cover path, plays, skips, last play.
using Group = std::tuple<std::string, std::string, std::string, std::string, std::string, std::int64_t,
                         std::int64_t, std::int64_t>;
// day, total, skips.
using Day = std::tuple<std::string, std::int64_t, std::int64_t>;

enum class Kind { Song, Artist, TopGenre };

ListeningTotals totals(db::Executor& db, const InsightsScope& scope);
std::vector<Day> byDay(db::Executor& db, const InsightsScope& scope);
// limit: the ranking's length (kInsightRanking in the reply).
std::vector<Group> mostPlayed(db::Executor& db, const InsightsScope& scope, Kind kind, std::int64_t limit);
std::vector<Group> mostSkipped(db::Executor& db, const InsightsScope& scope, Kind kind, std::int64_t limit);

// The same shapes of what the one-pass figures give.
std::vector<Group> groups(const std::vector<ListenGroup>& found);
std::vector<Day> days(const std::vector<DayCount>& found);

}  // namespace auralcrate::listening::reference
