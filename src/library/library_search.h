// The administrator's quick search of artists and albums, for picking the
// rows a song's metadata edit links to.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::library {

// The most rows each list of the search answers.
inline constexpr std::size_t kLibrarySearchLimit = 20;

struct FoundArtist {
    std::string id;
    std::string name;
};

// artistId is the id of the artist row named like the album's artist text,
// "" when there is none.
struct FoundAlbum {
    std::string id;
    std::string name;
    std::string artist;
    std::string artistId;
};

// The search text goes into a LIKE pattern as typed, so "%" and "_" act as
// wildcards; ASCII letters match in either case.

// Artists whose name contains the text, by name.
Result<std::vector<FoundArtist>> searchArtists(db::Executor& db, const std::string& text);

// Albums whose name or artist text contains the text: name matches first,
// each group by name.
Result<std::vector<FoundAlbum>> searchAlbums(db::Executor& db, const std::string& text);

}  // namespace auralcrate::library
