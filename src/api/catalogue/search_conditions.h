// The pieces of SQL that the search statements share: the genres a query
// matches, and the conditions on a song's or an album's genres.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace auralcrate::api {

// What one query is matched with: "%" + query + "%" as typed (its "%" and "_"
// stay wildcards) and the genre token patterns.
struct SearchTerms {
    std::string rawPattern;
    std::vector<std::string> tokenPatterns;
};

SearchTerms searchTermsFor(const std::string& trimmedQuery);

// "WITH matched_genres AS (...), matched_artists AS (...) ": the genres that
// meet the genre condition, and the artists holding one of them. `params`
// receives the condition's values.
std::string genreTables(const SearchTerms& terms, db::Params& params);

// Whether the song of that table alias has one of the matched genres itself
// or through a linked artist (needs genreTables).
std::string songGenreMatch(std::string_view songAlias);

// The albums of the ready songs with a genre match, collected from the links
// of the matched genres and artists (needs genreTables).
inline constexpr std::string_view kAlbumsWithGenreMatch =
    "(SELECT gs.album_id FROM song_genres sg JOIN songs gs ON gs.id = sg.song_id "
    "WHERE sg.genre_id IN matched_genres AND +gs.status = 'ready' "
    "UNION SELECT gs.album_id FROM song_artists sa JOIN songs gs ON gs.id = sa.song_id "
    "WHERE sa.artist_id IN matched_artists AND +gs.status = 'ready')";

// The songs with a genre match, from the same links (needs genreTables).
inline constexpr std::string_view kSongsWithGenreMatch =
    "(SELECT song_id FROM song_genres WHERE genre_id IN matched_genres "
    "UNION SELECT song_id FROM song_artists WHERE artist_id IN matched_artists)";

}  // namespace auralcrate::api
