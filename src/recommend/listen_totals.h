// The user's counted listens, summed per song in one grouped read: the
// weighted plays and skips inside and outside the listening mode, and the
// latest play. Play counts and all three affinity maps are derived from it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::recommend {

// Which listens count, and how much each one weighs.
struct ListenWindow {
    std::int64_t now = 0;
    // Listens before this moment are ignored; 0 counts all.
    std::int64_t since = 0;
    // A listen's weight falls linearly from 1 (now) to 0 (this many days
    // old); 0 weighs every listen 1.
    std::int64_t decayDays = 0;
};

struct WeightedCounts {
    double total = 0;  // the sum of the listens' weights
    double skips = 0;  // the same over the skipped listens
    bool any = false;  // at least one listen, even of weight 0
    void add(const WeightedCounts& other) {
        total += other.total;
        skips += other.skips;
        any = any || other.any;
    }
};

struct SongListenTotals {
    WeightedCounts inMode;  // listens whose listening_mode equals the mode
    WeightedCounts all;
    std::int64_t lastPlayedAt = 0;
};

using ListenTotals = std::unordered_map<std::string, SongListenTotals>;

// An empty mode puts every listen into the mode as well.
Result<ListenTotals> loadListenTotals(db::Executor& db, const std::string& userId, const std::string& mode,
                                      const ListenWindow& window);

}  // namespace auralcrate::recommend
