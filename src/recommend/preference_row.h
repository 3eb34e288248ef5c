// The whole user_preferences row of a user: the playback loudness options
// beside the recommendation preferences the recommender reads.
#pragma once

#include <string>

#include "db/database.h"
#include "recommend/preferences.h"
#include "support/result.h"

namespace auralcrate::recommend {

struct PreferenceRow {
    bool normalizeVolume = false;
    bool boostQuietSongs = false;
    UserPreferences recommendation;
    bool operator==(const PreferenceRow&) const = default;
};

// The user's row; no row gives the defaults and a NULL column keeps its
// default. Only a failed read is an error.
Result<PreferenceRow> loadPreferenceRow(db::Executor& db, const std::string& userId);

// Writes all eight columns, creating the user's row when there is none.
Status savePreferenceRow(db::Executor& db, const std::string& userId, const PreferenceRow& row);

// A slider value within 0..1.
double clampSlider(double value);

}  // namespace auralcrate::recommend
