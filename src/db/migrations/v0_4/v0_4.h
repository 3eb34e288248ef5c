// Migrations 1 to 5: genre links from the legacy song column, playlist default
// types, ordering and pinning, user album links and the weekly aggregates.
#pragma once

#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db::migrations::v0_4 {

Status migrateSongGenres(Executor& tx);
Status addPlaylistDefaultType(Executor& tx);
Status addPlaylistOrderingAndPinned(Executor& tx);
Status addUserAlbumLinks(Executor& tx);
Status addListeningHistoryAggregates(Executor& tx);

}  // namespace auralcrate::db::migrations::v0_4
