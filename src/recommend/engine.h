// The recommender: a user's listening history, preferences, listening mode
// and hints turned into an ordered list of song ids, kept per user in the
// cache while the preferences stay the same; and the same scores with their
// parts for the insights overview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "config/settings_store.h"
#include "db/database.h"
#include "recommend/listening_modes.h"
#include "recommend/random_source.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::recommend {

// What a computation reads; process-wide state, held by reference.
struct Engine {
    db::Database& db;
    config::SettingsStore& settings;
    cache::Cache& cache;
    const Clock& clock;
    RandomSource& random;
    const ListeningModePresets& presets;
};

// A cached list is recomputed with at least this many ids, so that later
// smaller requests hit.
inline constexpr int kMinCachedRecommendations = 60;

struct RecSettings {
    std::int64_t historyWindowDays = 0;
    std::int64_t decayDays = 0;
};
// "recHistoryWindowDays" and "recencyWeightDays"; both 0 when the settings
// cannot be read.
RecSettings getRecSettings(config::SettingsStore& settings);

// Up to `count` song ids, best first, one per lower-cased title and artist
// (all of them when count <= 0). Fails when the preferences or the songs
// cannot be read.
Result<std::vector<std::string>> getRecommendedSongs(const Engine& engine, const std::string& userId,
                                                     const std::string& contextSongId, int count);

struct CachedRecommendations {
    std::vector<std::string> songIds;
    bool fromCache = false;
};
// The user's cached list while it is fresh and was computed for the same
// effective preferences; otherwise computes max(count, 60) ids and stores
// them. A context song bypasses the cache both ways. count <= 0 gives all.
Result<CachedRecommendations> getRecommendedSongsCached(const Engine& engine, const std::string& userId,
                                                        const std::string& contextSongId, int count);

// One scored candidate with its parts.
struct RecommendationDebug {
    std::string id;
    std::string title;
    std::string artist;
    double score = 0;
    double familiarityScore = 0;
    double explorationScore = 0;
    double recencyScore = 0;
    double affinityScore = 0;
    double hintBias = 0;
    double genreMatch = 0;
    std::int64_t playCount = 0;  // the weighted play count, rounded half away from zero
    double lastPlayedDays = 0;
    double addedDays = 0;
};

// Every candidate scored (noise included; no shuffle bonus, no
// de-duplication), highest first, the first `count` (all when count <= 0).
// A non-empty mode replaces the stored one before resolution.
Result<std::vector<RecommendationDebug>> getRecommendationDiagnostics(const Engine& engine,
                                                                      const std::string& userId,
                                                                      const std::string& contextSongId,
                                                                      const std::string& listeningMode,
                                                                      int count);

}  // namespace auralcrate::recommend
