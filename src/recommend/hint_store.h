// The single statements that write hints: an upsert on the table's key with
// the weight clamped to -1..1, and a delete of one key.
#pragma once

#include <string>

#include "db/database.h"
#include "support/clock.h"
#include "support/result.h"

namespace auralcrate::recommend {

Status upsertSongHint(db::Executor& db, const Clock& clock, const std::string& userId,
                      const std::string& songId, double weight);
Status clearSongHint(db::Executor& db, const std::string& userId, const std::string& songId);
Status upsertArtistHint(db::Executor& db, const Clock& clock, const std::string& userId,
                        const std::string& artistId, const std::string& source, double weight);
Status clearArtistHint(db::Executor& db, const std::string& userId, const std::string& artistId,
                       const std::string& source);

}  // namespace auralcrate::recommend
