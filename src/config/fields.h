// The storage and JSON key of every settings field, in field order. One table
// drives reading, writing and the JSON form, so the three never disagree.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "config/settings.h"

namespace auralcrate::config::detail {

using FieldMember =
    std::variant<std::string Settings::*, std::int64_t Settings::*, double Settings::*, bool Settings::*>;

// One row of the table: the key used in both JSON and the database, and a pointer to the member of
// Settings that holds the value. The variant's alternative carries the field's type, so std::visit
// picks the matching conversion for it.
struct Field {
    std::string_view key;
    FieldMember member;
};

// The order here is also the order in which a save writes its rows. The size has to change with
// the list: a 33rd entry would not compile, while a missing one would leave a row with an empty
// key and a null member pointer. Stored rows are found by key, so renaming a key leaves its old
// row unread and the field at its default.
inline const std::array<Field, 32> kFields = {{
    {"unprocessedDir", &Settings::unprocessedDir},
    {"processedDir", &Settings::processedDir},
    {"unprocessableDir", &Settings::unprocessableDir},
    {"opusKbps", &Settings::opusKbps},
    {"parallel", &Settings::parallel},
    {"reconvertOpus", &Settings::reconvertOpus},
    {"deleteAfterImport", &Settings::deleteAfterImport},
    {"registrationEnabled", &Settings::registrationEnabled},
    {"spotifyEnabled", &Settings::spotifyEnabled},
    {"spotifyClientId", &Settings::spotifyClientId},
    {"spotifyClientSecret", &Settings::spotifyClientSecret},
    {"musicbrainzEnabled", &Settings::musicBrainzEnabled},
    {"normalizationEnabled", &Settings::normalizationEnabled},
    {"targetLufs", &Settings::targetLufs},
    {"truePeakLimit", &Settings::truePeakLimit},
    {"allowUserFlags", &Settings::allowUserFlags},
    {"recHistoryWindowDays", &Settings::recHistoryWindowDays},
    {"recencyWeightDays", &Settings::recencyWeightDays},
    {"forYouEnabled", &Settings::forYouEnabled},
    {"forYouRefreshHours", &Settings::forYouRefreshHours},
    {"forYouMaxSongs", &Settings::forYouMaxSongs},
    {"forYouNewlyAddedDays", &Settings::forYouNewlyAddedDays},
    {"forYouRediscoverDays", &Settings::forYouRediscoverDays},
    {"forYouFavoritesRecentExclusionDays", &Settings::forYouFavoritesRecentExclusionDays},
    {"forYouMinChangePercent", &Settings::forYouMinChangePercent},
    {"forYouTemplateNewlyAdded", &Settings::forYouTemplateNewlyAdded},
    {"forYouTemplateYouMightLike", &Settings::forYouTemplateYouMightLike},
    {"forYouTemplateRediscover", &Settings::forYouTemplateRediscover},
    {"forYouTemplateBecauseYouLiked", &Settings::forYouTemplateBecauseYouLiked},
    {"forYouTemplateFavoritesMix", &Settings::forYouTemplateFavoritesMix},
    {"onboardingCompleted", &Settings::onboardingCompleted},
    {"ffmpegAvailable", &Settings::ffmpegAvailable},
}};

// Older databases may hold the flag under this key; it is read, never written.
inline constexpr std::string_view kLegacyAllowUserFlagsKey = "allow_user_flags";
// Has to equal the key of the allowUserFlags row above: the store compares with it to decide which
// field may fall back to the older key.
inline constexpr std::string_view kAllowUserFlagsKey = "allowUserFlags";

}  // namespace auralcrate::config::detail
