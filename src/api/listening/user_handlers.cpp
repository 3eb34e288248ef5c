/*
 * Reads and changes the caller's preferences and lists the mode presets. An update is parsed into
 * a set of optional values, laid over the stored row, and saved as a whole row, so a key missing
 * from the body keeps its value. Parsing finishes before the database is touched, which means one
 * wrong type rejects the entire body. Reading tolerates storage failures by showing defaults, but
 * updating does not.
 */
#include "api/listening/user_handlers.h"

#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "api/error_reply.h"
#include "api/json_body.h"
#include "api/middleware.h"
#include "recommend/preference_row.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

// Both the GET and the PUT reply are built from this, which keeps their eight keys the same.
json storedValues(const recommend::PreferenceRow& row) {
    const recommend::UserPreferences& rec = row.recommendation;
    return json{{"normalizeVolume", row.normalizeVolume},
                {"boostQuietSongs", row.boostQuietSongs},
                {"recEnabled", rec.enabled},
                {"recFamiliarity", rec.familiarity},
                {"recExploration", rec.exploration},
                {"recRecency", rec.recency},
                {"listeningMode", rec.listeningMode},
                {"recResetAt", rec.recResetAt}};
}

// The present, non-null value of a key; nullptr when the key is absent or null
// (both keep the stored value).
const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    // The pointer leads into the body itself, so it is valid only while that JSON value lives
    // unchanged.
    return &*found;
}

// The body of PUT /api/user/preferences: every key optional (null counts as
// absent).
struct PreferenceUpdate {
    // An empty optional means the stored value stays. This tells an explicit false or 0 from a key
    // that was not sent.
    std::optional<bool> normalizeVolume;
    std::optional<bool> boostQuietSongs;
    std::optional<bool> recEnabled;
    std::optional<double> recFamiliarity;
    std::optional<double> recExploration;
    std::optional<double> recRecency;
    std::optional<std::string> listeningMode;
    std::optional<std::int64_t> recResetAt;
};

// The four readers share one contract: a missing key returns true and leaves out untouched, a
// value of the right type returns true and fills it, and a wrong type returns false.
bool readFlag(const json& body, const char* key, std::optional<bool>& out) {
    const json* value = member(body, key);
    if (value == nullptr) return true;
    if (!value->is_boolean()) return false;
    out = value->get<bool>();
    return true;
}

// Whole numbers are accepted too, so 1 reads as 1.0. The range is not checked here, because
// applyUpdate clamps the sliders.
bool readReal(const json& body, const char* key, std::optional<double>& out) {
    const json* value = member(body, key);
    if (value == nullptr) return true;
    if (!value->is_number()) return false;
    out = value->get<double>();
    return true;
}

// An empty string counts as present and replaces the stored text.
bool readText(const json& body, const char* key, std::optional<std::string>& out) {
    const json* value = member(body, key);
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

bool readInteger(const json& body, const char* key, std::optional<std::int64_t>& out) {
    const json* value = member(body, key);
    if (value == nullptr) return true;
    // The JSON parser keeps non-negative integers as unsigned, so the upper bound must be tested
    // before the cast: 9223372036854775808 is refused instead of turning negative.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    // Parsed negative integers arrive here. A number written with a fraction, even 1.0, is a
    // floating-point value and is refused.
    if (!value->is_number_integer()) return false;
    out = value->get<std::int64_t>();
    return true;
}

// nullopt when the body is not an object or a key has the wrong type.
std::optional<PreferenceUpdate> parseUpdate(const json& body) {
    // Without this test an array or a plain number would appear to have no keys and pass as an
    // empty update.
    if (!body.is_object()) return std::nullopt;
    PreferenceUpdate update;
    // The chain stops at the first wrong type, and the partly filled update is dropped with it.
    if (!readFlag(body, "normalizeVolume", update.normalizeVolume) ||
        !readFlag(body, "boostQuietSongs", update.boostQuietSongs) ||
        !readFlag(body, "recEnabled", update.recEnabled) ||
        !readReal(body, "recFamiliarity", update.recFamiliarity) ||
        !readReal(body, "recExploration", update.recExploration) ||
        !readReal(body, "recRecency", update.recRecency) ||
        !readText(body, "listeningMode", update.listeningMode) ||
        !readInteger(body, "recResetAt", update.recResetAt))
        return std::nullopt;
    return update;
}

// Touches only the fields that were sent. Sliders are clamped rather than refused, so a
// familiarity of 1.7 is stored as 1.
void applyUpdate(const PreferenceUpdate& update, recommend::PreferenceRow& row) {
    recommend::UserPreferences& rec = row.recommendation;
    if (update.normalizeVolume) row.normalizeVolume = *update.normalizeVolume;
    if (update.boostQuietSongs) row.boostQuietSongs = *update.boostQuietSongs;
    if (update.recEnabled) rec.enabled = *update.recEnabled;
    if (update.recFamiliarity) rec.familiarity = recommend::clampSlider(*update.recFamiliarity);
    if (update.recExploration) rec.exploration = recommend::clampSlider(*update.recExploration);
    if (update.recRecency) rec.recency = recommend::clampSlider(*update.recRecency);
    if (update.listeningMode) rec.listeningMode = *update.listeningMode;
    if (update.recResetAt) rec.recResetAt = *update.recResetAt;
}

}  // namespace

http::Response handleGetUserPreferences(AppContext& ctx, http::Request& request) {
    const auth::User& user = currentUser(request);
    recommend::PreferenceRow row;
    // The loudness options and the recommendation part are read apart, so a
    // failure of one leaves only its own values at their defaults.
    if (auto stored = recommend::loadPreferenceRow(ctx.db, user.id)) {
        row.normalizeVolume = stored->normalizeVolume;
        row.boostQuietSongs = stored->boostQuietSongs;
    }
    if (auto rec = recommend::getUserPreferences(ctx.db, user.id)) row.recommendation = std::move(*rec);
    config::Settings settings;
    // The reset discards anything a failed read may have left in settings.
    if (!ctx.settings.get(settings)) settings = config::Settings{};

    json reply = storedValues(row);
    // These three come from the server's settings, not from the user's row, so an update neither
    // accepts nor returns them.
    reply["normalizationEnabled"] = settings.normalizationEnabled;
    reply["targetLufs"] = settings.targetLufs;
    reply["spotifyEnabled"] = settings.spotifyEnabled;
    return http::Response::json(200, reply);
}

http::Response handleUpdateUserPreferences(AppContext& ctx, http::Request& request) {
    const auth::User& user = currentUser(request);
    auto body = parseJsonBody(request);
    std::optional<PreferenceUpdate> update;
    if (body) update = parseUpdate(*body);
    if (!update) return errorReply(invalid("invalid request body"));

    auto stored = recommend::loadPreferenceRow(ctx.db, user.id);
    // The read has to succeed before anything is saved: writing defaults over an unread row would
    // wipe the values that the body does not mention.
    if (!stored) return errorReply(internal(stored.error().message));
    recommend::PreferenceRow row = std::move(*stored);
    applyUpdate(*update, row);

    if (auto saved = recommend::savePreferenceRow(ctx.db, user.id, row); !saved)
        return errorReply(internal(saved.error().message));
    // Answers from the changed row, so the client sees its sliders after clamping.
    return http::Response::json(200, storedValues(row));
}

http::Response handleGetListeningModes(AppContext& ctx, http::Request&) {
    json modes = json::array();
    for (const auto& preset : ctx.listeningModes.all()) {
        modes.push_back({{"id", preset.id},
                         {"name", preset.name},
                         {"description", preset.description},
                         {"familiarity", preset.familiarity},
                         {"exploration", preset.exploration},
                         {"recency", preset.recency}});
    }
    return http::Response::json(200, json{{"modes", modes}});
}

}  // namespace auralcrate::api
