// The five builders of the For You playlists: each gives the candidate song
// ids of one template, best first, at most candidateLimit of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "recommend/engine.h"
#include "support/result.h"

namespace auralcrate::foryou {

// What a builder reads: the recommender's state (the database and the clock
// among it), the user and the settings of this regeneration.
struct BuildInput {
    const recommend::Engine& engine;
    const std::string& userId;
    const config::Settings& settings;
};

// min(3 x "forYouMaxSongs", 300), or 30 when "forYouMaxSongs" is not positive.
std::int64_t candidateLimit(const config::Settings& settings);

// A song counts as heard when the user has any listen of it, of any age, mode
// or skip state.

// Ready songs added within "forYouNewlyAddedDays" that the user has not heard, newest first.
Result<std::vector<std::string>> buildNewlyAdded(const BuildInput& input);
// The cached recommendations the user has not heard, in recommendation order.
Result<std::vector<std::string>> buildYouMightLike(const BuildInput& input);
// Heard ready songs last played at least "forYouRediscoverDays" ago: oldest
// last play first, then most played.
Result<std::vector<std::string>> buildRediscover(const BuildInput& input);
// Unheard ready songs, not themselves liked, by the artists of the liked
// songs (the liked-songs playlist is created when missing), newest first.
Result<std::vector<std::string>> buildBecauseYouLiked(const BuildInput& input);
// Heard ready songs not played within "forYouFavoritesRecentExclusionDays":
// most played first, then the latest play.
Result<std::vector<std::string>> buildFavoritesMix(const BuildInput& input);

}  // namespace auralcrate::foryou
