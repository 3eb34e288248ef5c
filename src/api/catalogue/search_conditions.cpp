#include "api/catalogue/search_conditions.h"

#include <fmt/format.h>

#include "api/catalogue/search_tokens.h"

namespace auralcrate::api {

SearchTerms searchTermsFor(const std::string& trimmedQuery) {
    return {"%" + trimmedQuery + "%", buildNormalizedGenrePatterns(trimmedQuery)};
}

std::string genreTables(const SearchTerms& terms, db::Params& params) {
    return fmt::format(
        "WITH matched_genres AS MATERIALIZED (SELECT id FROM genres WHERE {}), "
        "matched_artists AS MATERIALIZED "
        "(SELECT DISTINCT artist_id FROM artist_genres WHERE genre_id IN matched_genres) ",
        buildGenreMatchClause("name", terms.rawPattern, terms.tokenPatterns, params));
}

// Per song a look-up of its own few links by song id: over a scan this is
// cheaper than collecting every song of the matched genres first. When no
// genre matches (most title searches) the check is skipped at once: the first
// EXISTS does not depend on the song and is evaluated once.
std::string songGenreMatch(std::string_view songAlias) {
    return fmt::format(
        "(EXISTS (SELECT 1 FROM matched_genres) "
        "AND (EXISTS (SELECT 1 FROM song_genres sg WHERE sg.song_id = {0}.id "
        "AND +sg.genre_id IN matched_genres) "
        "OR EXISTS (SELECT 1 FROM song_artists sa WHERE sa.song_id = {0}.id "
        "AND +sa.artist_id IN matched_artists)))",
        songAlias);
}

}  // namespace auralcrate::api
