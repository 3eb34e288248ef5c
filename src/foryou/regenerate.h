// Rebuilding all For You playlists of a user from the templates.
#pragma once

#include <string>

#include "config/settings.h"
#include "recommend/engine.h"
#include "support/result.h"

namespace auralcrate::foryou {

// Deletes every generated playlist when "forYouEnabled" is off; otherwise each
// template in order: switched off or without songs, its playlist is deleted;
// a failing builder is logged and leaves its playlist as it is; else the
// playlist is written. A failing write or delete ends the regeneration with
// its error (earlier playlists keep their new state).
Status regenerateForUser(const recommend::Engine& engine, const std::string& userId,
                         const config::Settings& settings);

}  // namespace auralcrate::foryou
