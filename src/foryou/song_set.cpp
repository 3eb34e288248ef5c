/*
 * Picks songs purely from its arguments, in three steps: remove repeats, put the required share of
 * fresh songs first, then fill up by rank.
 */
#include "foryou/song_set.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace auralcrate::foryou {

std::vector<std::string> choosePlaylistSongSet(const std::vector<std::string>& candidates,
                                               const std::vector<std::string>& previous,
                                               std::int64_t maxSongs, std::int64_t changePercent) {
    std::vector<std::string> chosen;
    if (maxSongs <= 0) return chosen;
    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (const std::string& id : candidates) {
        if (!id.empty() && seen.insert(id).second) unique.push_back(id);
    }
    const auto limit = static_cast<std::size_t>(maxSongs);
    if (previous.empty() || changePercent <= 0) {
        unique.resize(std::min(unique.size(), limit));
        return unique;
    }

    const std::set<std::string> before(previous.begin(), previous.end());
    std::vector<std::string> fresh;
    for (const std::string& id : unique) {
        if (!before.contains(id)) fresh.push_back(id);
    }
    // Rounds up, so 10 songs at 25 percent need 3 fresh ones. The clamp handles percentages above
    // 100 and a shortage of fresh songs.
    const double share =
        std::ceil(static_cast<double>(maxSongs) * static_cast<double>(changePercent) / 100.0);
    const auto first = static_cast<std::size_t>(
        std::clamp<double>(share, 0.0, static_cast<double>(std::min(limit, fresh.size()))));

    std::set<std::string> taken;
    for (std::size_t i = 0; i < first; ++i) {
        chosen.push_back(fresh[i]);
        taken.insert(fresh[i]);
    }
    // Fills from all candidates, so previous songs that are no longer candidates drop out. With
    // candidates a b c d e, previous a b c, maxSongs 4 and 25 percent, d goes first and the result
    // is d a b c.
    for (const std::string& id : unique) {
        if (chosen.size() >= limit) break;
        if (!taken.contains(id)) chosen.push_back(id);
    }
    return chosen;
}

}  // namespace auralcrate::foryou
