// The figures of a user's listening for the insights overview: totals, plays
// by day, the latest listens and the most played and most skipped songs,
// artists and top genres, each optionally narrowed to one listening mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "listening/insights_rankings.h"
#include "listening/insights_scope.h"
#include "listening/listen_sums.h"
#include "support/result.h"

namespace auralcrate::listening {

struct ListenDetail {
    std::string songId;
    std::string title;
    std::string artist;
    std::string album;
    std::int64_t playedAt = 0;
    bool skipped = false;
    std::int64_t listenMs = 0;  // NULL reads as 0, as do the two below
    std::int64_t durationMs = 0;
    std::int64_t skipMs = 0;
    std::string listeningMode;  // trimmed
    std::string coverPath;
};

inline constexpr std::int64_t kRecentInsightListens = 50;

// Newest first, at most kRecentInsightListens; songs of any status.
Result<std::vector<ListenDetail>> getRecentListening(db::Executor& db, const InsightsScope& scope);

// Everything but the latest listens. Each part fails on its own; when the
// listens cannot be read, every part carries that error.
struct ListeningFigures {
    Result<ListenSums> listens;
    Result<Rankings> songs;
    Result<Rankings> artists;
    Result<Rankings> topGenres;
};
ListeningFigures readListeningFigures(db::Executor& db, const InsightsScope& scope);

}  // namespace auralcrate::listening
