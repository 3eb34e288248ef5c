/*
 * Loads and stores one user's row of user_preferences. Loading starts from a default-built
 * PreferenceRow and replaces only what the row holds; storing writes the whole row back in one
 * statement. Both pair columns with fields by position alone, so a change to either SQL text needs
 * the same change in the indexes or bound values beside it.
 */
#include "recommend/preference_row.h"

#include <algorithm>

namespace auralcrate::recommend {
namespace {

// Only a stored 1 is true: 0 or 2 gives false, and NULL gives the fallback.
bool flag(const db::Row& row, std::size_t column, bool fallback) {
    return row.isNull(column) ? fallback : row.integer(column) == 1;
}

}  // namespace

Result<PreferenceRow> loadPreferenceRow(db::Executor& db, const std::string& userId) {
    auto found = db.queryRow(
        "SELECT normalize_volume, boost_quiet_songs, rec_familiarity, rec_exploration, rec_recency, "
        "rec_enabled, listening_mode, rec_reset_at FROM user_preferences WHERE user_id = ?",
        {userId});
    if (!found) return found.error();
    PreferenceRow row;
    if (!found->has_value()) return row;
    const db::Row& r = **found;
    UserPreferences& rec = row.recommendation;
    // The fallback is the field's own value, still the struct default at this point.
    row.normalizeVolume = flag(r, 0, row.normalizeVolume);
    row.boostQuietSongs = flag(r, 1, row.boostQuietSongs);
    rec.familiarity = r.optReal(2).value_or(rec.familiarity);
    rec.exploration = r.optReal(3).value_or(rec.exploration);
    rec.recency = r.optReal(4).value_or(rec.recency);
    rec.enabled = flag(r, 5, rec.enabled);
    rec.listeningMode = r.optText(6).value_or(rec.listeningMode);
    rec.recResetAt = r.optInteger(7).value_or(rec.recResetAt);
    return row;
}

Status savePreferenceRow(db::Executor& db, const std::string& userId, const PreferenceRow& row) {
    const UserPreferences& rec = row.recommendation;
    // The conflict branch overwrites the stored settings too, so a caller changing one of them has
    // to pass the others as loaded.
    auto done = db.exec(
        "INSERT INTO user_preferences (user_id, normalize_volume, boost_quiet_songs, rec_familiarity, "
        "rec_exploration, rec_recency, rec_enabled, listening_mode, rec_reset_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET normalize_volume = excluded.normalize_volume, "
        "boost_quiet_songs = excluded.boost_quiet_songs, rec_familiarity = excluded.rec_familiarity, "
        "rec_exploration = excluded.rec_exploration, rec_recency = excluded.rec_recency, "
        "rec_enabled = excluded.rec_enabled, listening_mode = excluded.listening_mode, "
        "rec_reset_at = excluded.rec_reset_at",
        {userId, std::int64_t{row.normalizeVolume ? 1 : 0}, std::int64_t{row.boostQuietSongs ? 1 : 0},
         rec.familiarity, rec.exploration, rec.recency, std::int64_t{rec.enabled ? 1 : 0}, rec.listeningMode,
         rec.recResetAt});
    if (!done) return done.error();
    return {};
}

// 1.7 becomes 1 and -0.2 becomes 0; savePreferenceRow does not call this and writes the sliders as
// given.
double clampSlider(double value) {
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace auralcrate::recommend
