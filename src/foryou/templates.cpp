/*
 * Ties each playlist's type key, display texts, settings switch and builder function together in
 * one table, so a caller can test the switch through the member pointer and call the builder
 * without naming a playlist.
 */
#include "foryou/templates.h"

namespace auralcrate::foryou {

const std::vector<ForYouTemplate>& forYouTemplates() {
    // Built on the first call, once even if several threads arrive together. Rows fill the struct
    // by position.
    static const std::vector<ForYouTemplate> templates{
        {"for_you:newly_added", "Newly Added", "Fresh songs recently added to your library",
         &config::Settings::forYouTemplateNewlyAdded, buildNewlyAdded},
        {"for_you:you_might_like", "You Might Like", "Recommendations tuned to your taste",
         &config::Settings::forYouTemplateYouMightLike, buildYouMightLike},
        {"for_you:rediscover", "Rediscover", "Songs you loved but have not played recently",
         &config::Settings::forYouTemplateRediscover, buildRediscover},
        {"for_you:because_you_liked", "Because You Liked", "More from artists you have liked",
         &config::Settings::forYouTemplateBecauseYouLiked, buildBecauseYouLiked},
        {"for_you:favorites_mix", "Favorites Mix", "A rotating mix of your favorites",
         &config::Settings::forYouTemplateFavoritesMix, buildFavoritesMix},
    };
    return templates;
}

}  // namespace auralcrate::foryou
