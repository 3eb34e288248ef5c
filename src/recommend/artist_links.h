// The primary-artist links of the whole library, read once per computation.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.h"

namespace auralcrate::recommend {

struct ArtistLinks {
    // Primary artists per song, in link order (usually one).
    std::unordered_map<std::string, std::vector<std::string>> primary;
    // A failing read leaves the map empty.
    static ArtistLinks load(db::Executor& db);

    const std::vector<std::string>& primaryOf(const std::string& songId) const;
};

}  // namespace auralcrate::recommend
