// The candidates of a recommendation and their features: every ready song
// with a genre (its own or an artist's), once per primary artist link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "recommend/library_snapshot.h"
#include "recommend/scoring.h"
#include "support/result.h"

namespace auralcrate::recommend {

struct CandidateQuery {
    std::string userId;
    std::string contextSongId;  // "" for none
    std::string mode;           // the affinity's listening-mode filter; "" for none
    std::int64_t recResetAt = 0;
    std::int64_t windowDays = 0;  // history window; 0 for none
    std::int64_t decayDays = 0;   // 0: every listen weighs 1
    std::int64_t now = 0;
};

// The first moment whose listens count: the reset time, moved up to the
// start of the history window when that is later; 0 counts every listen.
std::int64_t countedSince(std::int64_t recResetAt, std::int64_t windowDays, std::int64_t now);

// The candidates of the library, each with the user's features read from
// `db`. Fails only when the listens cannot be read; hints that cannot be read
// take their neutral values.
Result<std::vector<SongContext>> getSongContexts(db::Executor& db, const LibrarySnapshot& library,
                                                 const CandidateQuery& query);

}  // namespace auralcrate::recommend
