/*
 * Turns a user's stored sliders and mode into the preferences in effect. The row is read over the
 * defaults, then blended with the preset of its mode, and the blended form is what a cached list
 * is compared against. Nothing here writes to the database or keeps state between calls.
 */
#include "recommend/preferences.h"

#include <cmath>

namespace auralcrate::recommend {
namespace {

// Inclusive, and applied to each slider alone: 0.80005 matches 0.8, 0.8002 does not.
constexpr double kSliderMatchTolerance = 0.0001;

// The further the user's slider is from 0.5, the more it counts: preset 0.8 and user 0.6 give
// weight 0.2 and 0.8 * 0.8 + 0.6 * 0.2 = 0.76. The weight stays within 0..1 only while the user's
// value does.
double blend(double preset, double user) {
    const double weight = 2 * std::abs(user - 0.5);
    return preset * (1 - weight) + user * weight;
}

}  // namespace

Result<UserPreferences> getUserPreferences(db::Executor& db, const std::string& userId) {
    auto row = db.queryRow(
        "SELECT rec_familiarity, rec_exploration, rec_recency, rec_enabled, listening_mode, rec_reset_at "
        "FROM user_preferences WHERE user_id = ?",
        {userId});
    if (!row) return row.error();
    UserPreferences preferences;
    if (!row->has_value()) return preferences;
    const db::Row& r = **row;
    preferences.familiarity = r.optReal(0).value_or(preferences.familiarity);
    preferences.exploration = r.optReal(1).value_or(preferences.exploration);
    preferences.recency = r.optReal(2).value_or(preferences.recency);
    if (!r.isNull(3)) preferences.enabled = r.integer(3) == 1;
    preferences.listeningMode = r.optText(4).value_or(preferences.listeningMode);
    preferences.recResetAt = r.optInteger(5).value_or(preferences.recResetAt);
    return preferences;
}

UserPreferences resolvePreferences(const UserPreferences& preferences, const ListeningModePresets& presets) {
    const ListeningModePreset* preset = presets.find(preferences.listeningMode);
    if (preset == nullptr || preset->id == kDefaultListeningMode) return preferences;
    // The copy carries enabled, listeningMode and recResetAt over unblended.
    UserPreferences effective = preferences;
    effective.familiarity = blend(preset->familiarity, preferences.familiarity);
    effective.exploration = blend(preset->exploration, preferences.exploration);
    effective.recency = blend(preset->recency, preferences.recency);
    return effective;
}

cache::RecommendationPrefs toCachePrefs(const UserPreferences& preferences) {
    // Filled by position: the three sliders are all doubles, so a swapped pair would still
    // compile.
    return {preferences.familiarity, preferences.exploration,   preferences.recency,
            preferences.enabled,     preferences.listeningMode, preferences.recResetAt};
}

bool recommendationPrefsMatch(const cache::RecommendationPrefs& stored, const UserPreferences& effective) {
    return stored.enabled == effective.enabled && stored.listeningMode == effective.listeningMode &&
           stored.recResetAt == effective.recResetAt &&
           std::abs(stored.familiarity - effective.familiarity) <= kSliderMatchTolerance &&
           std::abs(stored.exploration - effective.exploration) <= kSliderMatchTolerance &&
           std::abs(stored.recency - effective.recency) <= kSliderMatchTolerance;
}

}  // namespace auralcrate::recommend
