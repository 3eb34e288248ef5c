// Ready songs read by id for lists whose order is decided elsewhere (the
// recommender, the recent history), and random ready songs to top such a
// list up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "library/song_rows.h"
#include "support/result.h"

namespace auralcrate::library {

// The ready songs among `ids` in one query, in the order of `ids`; ids without
// a ready row are left out and unreadable rows skipped. No query for an empty
// list.
Result<std::vector<SongItem>> fetchReadySongsByIds(db::Executor& db, const std::vector<std::string>& ids);

// Appends random ready songs until `songs` holds `count`, never one whose id is
// already there. On a failure `songs` keeps what it held and the error is
// returned.
Status fillWithRandomSongs(db::Executor& db, std::vector<SongItem>& songs, std::int64_t count);

}  // namespace auralcrate::library
