// The two statements of the catalogue search. Each evaluates the genre
// condition once per genre row (in a common table expression) instead of once
// per song, and is one statement whatever the number of tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"

namespace auralcrate::api {

inline constexpr std::int64_t kSearchSongLimit = 50;
inline constexpr std::int64_t kSearchAlbumLimit = 20;

// What one query is matched with: "%" + query + "%" as typed (its "%" and "_"
// stay wildcards) and the genre token patterns.
struct SearchTerms {
    std::string rawPattern;
    std::vector<std::string> tokenPatterns;
};

SearchTerms searchTermsFor(const std::string& trimmedQuery);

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
