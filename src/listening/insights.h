// The figures of a user's listening for the insights overview: totals, plays
// by day, the latest listens and the most played and most skipped songs,
// artists and top genres, each optionally narrowed to one listening mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::listening {

// Whose listens and, when set, only those recorded in exactly this mode.
struct InsightsScope {
    std::string userId;
    std::optional<std::string> mode;
};

struct ListeningTotals {
    std::int64_t plays = 0;
    std::int64_t skips = 0;
};

struct DayCount {
    std::string day;  // the UTC date, "%Y-%m-%d"
    std::int64_t total = 0;
    std::int64_t skips = 0;
};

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

// One group of listens: a song, an artist or a top genre.
struct ListenGroup {
    std::string id;         // the song id, the artist id, or the top genre's slug
    std::string name;       // the song title, the artist name, the top genre's name
    std::string artist;     // songs only
    std::string album;      // songs only
    std::string coverPath;  // songs only
    std::int64_t plays = 0;
    std::int64_t skips = 0;
    std::int64_t lastPlayed = 0;
};

enum class GroupKind { Song, Artist, TopGenre };

inline constexpr std::int64_t kRecentInsightListens = 50;
inline constexpr std::int64_t kInsightDays = 30;
inline constexpr std::int64_t kInsightRanking = 15;

Result<ListeningTotals> getListeningTotals(db::Executor& db, const InsightsScope& scope);
// Newest first, at most kRecentInsightListens; songs of any status.
Result<std::vector<ListenDetail>> getRecentListening(db::Executor& db, const InsightsScope& scope);
// The kInsightDays latest UTC days with listens, newest first.
Result<std::vector<DayCount>> getListeningByDay(db::Executor& db, const InsightsScope& scope);
// Most played first, then the latest play; at most kInsightRanking. Artists
// count through primary links; a song's top genres come from its own genres,
// or from its primary artists' when it has none, one count per mapping link.
Result<std::vector<ListenGroup>> getTopGroups(db::Executor& db, const InsightsScope& scope, GroupKind kind);
// Groups of at least two listens by skip rate, then plays; at most kInsightRanking.
Result<std::vector<ListenGroup>> getTopSkippedGroups(db::Executor& db, const InsightsScope& scope,
                                                     GroupKind kind);

}  // namespace auralcrate::listening
