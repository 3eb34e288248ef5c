/*
 * Puts out-of-range settings back to fixed fallbacks and builds the record's JSON from the field
 * table.
 */
#include "config/settings.h"

#include <cmath>
#include <type_traits>

#include "config/fields.h"

namespace auralcrate::config {
namespace {

// Inclusive ranges; a value outside (or NaN) is replaced by the fallback.
void clampInt(std::int64_t& value, std::int64_t low, std::int64_t high, std::int64_t fallback) {
    if (value < low || value > high) value = fallback;
}

void clampReal(double& value, double low, double high, double fallback) {
    // NaN fails every comparison, so the test is written as "in range" and negated; testing for
    // "below or above" would let NaN through.
    if (!(std::isfinite(value) && value >= low && value <= high)) value = fallback;
}

}  // namespace

void Settings::normalize() {
    // A value outside goes to the fallback, not to the nearest bound: 600 becomes 128, not 512.
    clampInt(opusKbps, 32, 512, 128);
    // There is no upper limit: -3 becomes 1, while 500 stays.
    if (parallel <= 0) parallel = 1;
    clampReal(targetLufs, -40, 0, -14);
    clampReal(truePeakLimit, -1, 0, -1);
    clampInt(recHistoryWindowDays, 0, 365, 90);
    clampInt(recencyWeightDays, 0, 365, 30);
    clampInt(forYouRefreshHours, 1, 720, 24);
    clampInt(forYouMaxSongs, 1, 100, 30);
    clampInt(forYouNewlyAddedDays, 1, 365, 14);
    clampInt(forYouRediscoverDays, 1, 3650, 30);
    clampInt(forYouFavoritesRecentExclusionDays, 1, 365, 7);
    clampInt(forYouMinChangePercent, 0, 100, 35);
}

nlohmann::ordered_json Settings::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& field : detail::kFields) {
        std::visit([&](auto member) { out[std::string(field.key)] = this->*member; }, field.member);
    }
    return out;
}

}  // namespace auralcrate::config
