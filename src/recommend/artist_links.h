// The song-to-artist links of the whole library, read once per computation.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.h"

namespace auralcrate::recommend {

struct ArtistLinks {
    // Primary artists per song, in link order (usually one).
    std::unordered_map<std::string, std::vector<std::string>> primary;
    // Every linked artist per song, any position.
    std::unordered_map<std::string, std::vector<std::string>> linked;

    // A failing read leaves both maps empty.
    static ArtistLinks load(db::Executor& db);

    const std::vector<std::string>& primaryOf(const std::string& songId) const;
    const std::vector<std::string>& linkedOf(const std::string& songId) const;
};

}  // namespace auralcrate::recommend
