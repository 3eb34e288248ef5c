// Migrations 6 to 10: MusicBrainz columns, the move of the legacy genre columns
// into genre links, search history and recommendation hints.
#pragma once

#include <string>
#include <string_view>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db::migrations::v0_5 {

// The canonical genre name as this migration set computes it: like the
// taxonomy's, but any Unicode white space separates words.
std::string canonicalizeGenre(std::string_view name);

Status addMusicBrainzColumns(Executor& tx);
Status cleanupLegacyGenreColumns(Executor& tx);
Status addSearchHistory(Executor& tx);
Status addSearchSongHistory(Executor& tx);
Status addRecommendationHints(Executor& tx);

}  // namespace auralcrate::db::migrations::v0_5
