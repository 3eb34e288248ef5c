// The two statements of the catalogue search in their complete form, each
// one statement whatever the number of tokens; the genre condition is
// evaluated once per genre row (in a common table expression) instead of once
// per song. They scan every song: the search runs them while the full-text
// index is not complete, for queries the index cannot serve, and the tests
// hold the indexed search to their answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/catalogue/search_conditions.h"
#include "db/database.h"

namespace auralcrate::api {

inline constexpr std::int64_t kSearchSongLimit = 50;
inline constexpr std::int64_t kSearchAlbumLimit = 20;

struct Statement {
    std::string sql;
    db::Params params;
};

// Ready songs matching by title, artist, album, their own genres or their
// artists' genres; title matches first, then artist matches, then genre
// matches, then by title. The library::kSongItemColumns.
Statement songSearchStatement(const SearchTerms& terms);

// Albums matching by name, artist, or a genre of one of their ready songs or
// of those songs' artists; name matches first, then artist matches, then by
// name. The library::kAlbumCardSelect columns.
Statement albumSearchStatement(const SearchTerms& terms);

}  // namespace auralcrate::api
