// Removing one song from the library: its row (and through the foreign keys its
// links, memberships, history and hints) and, when asked, its files.
#pragma once

#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::library {

enum class DeleteFiles { Keep, Remove };

// Deletes the song's row; the album and artist rows stay even when no song is
// left in them. Its source, when it is still there, is remembered as deleted
// (deleted_sources.h), so no pass imports it again. With DeleteFiles::Remove also removes the audio file and
// the cover file, except a cover that another song still names (covers are shared by the songs of an album
// folder). Errors: "song not found: ..." (NotFound) and "delete song: ..."; file problems are only logged.
Status deleteSongByID(db::Database& db, const std::string& songId, DeleteFiles files);

}  // namespace auralcrate::library
