// A user's recommendation preferences (one row of user_preferences) and their
// resolution against the listening-mode presets.
#pragma once

#include <cstdint>
#include <string>

#include "cache/payloads.h"
#include "db/database.h"
#include "recommend/listening_modes.h"
#include "support/result.h"

namespace auralcrate::recommend {

struct UserPreferences {
    // Each 0..1; 0.5 is neutral (the term carries no weight).
    double familiarity = 0.5;
    double exploration = 0.5;
    double recency = 0.5;
    // Stored and reported; only the cache match reads it.
    bool enabled = false;
    std::string listeningMode = std::string(kDefaultListeningMode);
    // Listens before this moment (Unix seconds) are ignored by the recommender.
    std::int64_t recResetAt = 0;
    bool operator==(const UserPreferences&) const = default;
};

// The user's row; no row gives the defaults, a NULL column keeps its default.
Result<UserPreferences> getUserPreferences(db::Executor& db, const std::string& userId);

// The preferences in effect: for a preset mode other than "default", each
// slider blends with the preset by its distance from 0.5 (0.5 gives the
// preset, 0 or 1 overrides it). Unknown modes and "default" pass unchanged.
UserPreferences resolvePreferences(const UserPreferences& preferences, const ListeningModePresets& presets);

// The form the cached recommendation list records.
cache::RecommendationPrefs toCachePrefs(const UserPreferences& preferences);

// Whether a cached list was computed for these effective preferences: the
// flags, mode and reset time equal, each slider within 0.0001.
bool recommendationPrefsMatch(const cache::RecommendationPrefs& stored, const UserPreferences& effective);

}  // namespace auralcrate::recommend
