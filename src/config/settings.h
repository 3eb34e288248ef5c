// The server's whole configuration: one record of 32 fields, stored as one text
// row per field in the `settings` table.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace auralcrate::config {

struct Settings {
    std::string unprocessedDir = "./unprocessed";
    std::string processedDir = "./processed";
    std::string unprocessableDir = "./unprocessable";
    std::int64_t opusKbps = 128;
    std::int64_t parallel = 4;
    bool reconvertOpus = false;
    bool deleteAfterImport = false;
    bool registrationEnabled = false;
    bool spotifyEnabled = false;
    std::string spotifyClientId;
    std::string spotifyClientSecret;
    bool musicBrainzEnabled = false;
    bool normalizationEnabled = false;
    double targetLufs = -14;
    double truePeakLimit = -1;
    bool allowUserFlags = true;
    std::int64_t recHistoryWindowDays = 90;
    std::int64_t recencyWeightDays = 30;
    bool forYouEnabled = false;
    std::int64_t forYouRefreshHours = 24;
    std::int64_t forYouMaxSongs = 30;
    std::int64_t forYouNewlyAddedDays = 14;
    std::int64_t forYouRediscoverDays = 30;
    std::int64_t forYouFavoritesRecentExclusionDays = 7;
    std::int64_t forYouMinChangePercent = 35;
    bool forYouTemplateNewlyAdded = true;
    bool forYouTemplateYouMightLike = true;
    bool forYouTemplateRediscover = true;
    bool forYouTemplateBecauseYouLiked = true;
    bool forYouTemplateFavoritesMix = true;
    bool onboardingCompleted = false;
    bool ffmpegAvailable = false;

    // Puts every range-checked field back into its range (NaN and infinities
    // count as out of range). Texts and booleans are not checked.
    void normalize();

    // The record's JSON object: all 32 keys in field order, secret included
    // (the route that shows settings masks it).
    nlohmann::ordered_json toJson() const;

    bool operator==(const Settings&) const = default;
};

}  // namespace auralcrate::config
