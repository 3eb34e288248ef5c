// The administrator's edit of a song's title, artist and album, by id or by
// name, creating missing album and artist rows.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::library {

// The values of the edit, trimmed; "" leaves a value to the rules below.
struct SongMetadataEdit {
    std::string title;
    std::string artistId;
    std::string artistName;
    std::string albumId;
    std::string albumName;
};

// Applies the edit to the song:
// - an empty title keeps the song's title;
// - an album chosen by id gives the album name and its artist text becomes
//   the artist (an artist id or name sent with it is not used); otherwise the
//   album is found by name (created for the resolved artist when missing), and
//   no album name at all keeps the song's album;
// - an artist chosen by id gives the artist name; an empty artist keeps the
//   song's artist text;
// - the artist links change only with the artist text (or when the song has
//   none): the song gets one primary link, to the row chosen by id or to the
//   row named by the whole text (created when missing), which is also its
//   artist_id.
// Not found: "song not found", "album not found", "artist not found".
// The writes are one transaction; a failure answers its step: "failed to
// start transaction", "failed to lookup album", "failed to create album",
// "failed to lookup artist", "failed to create artist", "failed to update
// song", "failed to link artists".
Status editSongMetadata(db::Database& db, const std::string& songId, const SongMetadataEdit& edit,
                        std::int64_t now);

}  // namespace auralcrate::library
