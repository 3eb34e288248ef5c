// The fixed, ordered templates of the For You playlists.
#pragma once

#include <string_view>
#include <vector>

#include "config/settings.h"
#include "foryou/builders.h"

namespace auralcrate::foryou {

struct ForYouTemplate {
    std::string_view defaultType;
    std::string_view name;
    std::string_view description;
    // The setting that switches the template on.
    bool config::Settings::*enabled;
    Result<std::vector<std::string>> (*build)(const BuildInput&);
};

// The five templates in the order they are regenerated.
const std::vector<ForYouTemplate>& forYouTemplates();

}  // namespace auralcrate::foryou
