// The albums a user keeps in the personal library (user_album_links).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "library/song_rows.h"
#include "support/result.h"

namespace auralcrate::library {

// Whether the user has linked the album; an unknown album is simply not linked.
Result<bool> albumInLibrary(db::Executor& db, const std::string& userId, const std::string& albumId);

// NotFound "album not found" for an unknown album. A second add keeps the
// first time.
Status addAlbumToLibrary(db::Executor& db, const std::string& userId, const std::string& albumId,
                         std::int64_t now);

// Success also when the album was not linked.
Status removeAlbumFromLibrary(db::Executor& db, const std::string& userId, const std::string& albumId);

// The linked albums as cards, by album name in binary order; unreadable rows
// are left out.
Result<std::vector<AlbumCard>> listLibraryAlbums(db::Executor& db, const std::string& userId);

}  // namespace auralcrate::library
