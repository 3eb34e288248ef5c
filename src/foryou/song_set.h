// Which candidates a regenerated playlist holds: a set share of songs that
// were not in its previous version goes first, so every regeneration changes
// the playlist visibly while enough fresh candidates exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace auralcrate::foryou {

// Up to maxSongs ids. Candidates keep their order, empty and repeated ids
// dropped. Without a previous list or with changePercent <= 0: the first
// maxSongs. Otherwise the first k = ceil(maxSongs * changePercent / 100)
// candidates absent from `previous` (fewer when fewer exist), then the other
// candidates in order until the list is full.
std::vector<std::string> choosePlaylistSongSet(const std::vector<std::string>& candidates,
                                               const std::vector<std::string>& previous,
                                               std::int64_t maxSongs, std::int64_t changePercent);

}  // namespace auralcrate::foryou
