// The full-text index of the songs' title, artist and album texts that the
// catalogue search finds its candidates in. Triggers on `songs` keep it in the
// same transaction as every write of those texts, whoever writes them; an
// index created for an older database starts empty and is filled by
// library::SongSearchIndex.
#pragma once

#include <string_view>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::db {

inline constexpr std::string_view kSongSearchTable = "song_search";

// The table (trigram tokens, so any substring of three or more characters is
// found from the index), its triggers with the notes of rows an insert or an
// update may replace, and the title index the search walks in title order.
// Every CREATE with IF NOT EXISTS, except the insert trigger, which replaces
// an older one of its name. Runs after the migrations, which may rebuild
// `songs`.
Status ensureSongSearchIndex(Executor& executor);

}  // namespace auralcrate::db
