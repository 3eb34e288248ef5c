#include "api/catalogue/search_statements.h"

#include <fmt/format.h>

#include "api/catalogue/search_tokens.h"
#include "library/song_rows.h"

namespace auralcrate::api {
namespace {

// The genres that meet the condition, and the artists holding one of them.
std::string genreTables(const SearchTerms& terms, db::Params& params) {
    return fmt::format(
        "WITH matched_genres AS MATERIALIZED (SELECT id FROM genres WHERE {}), "
        "matched_artists AS MATERIALIZED "
        "(SELECT DISTINCT artist_id FROM artist_genres WHERE genre_id IN matched_genres) ",
        buildGenreMatchClause("name", terms.rawPattern, terms.tokenPatterns, params));
}

// Per song a look-up of its own few links by song id: over a whole scan this
// is cheaper than collecting every song of the matched genres first. When no
// genre matches (most title searches) the check is skipped at once: the first
// EXISTS does not depend on the song and is evaluated once.
constexpr std::string_view kSongGenreMatch =
    "(EXISTS (SELECT 1 FROM matched_genres) "
    "AND (EXISTS (SELECT 1 FROM song_genres sg WHERE sg.song_id = songs.id "
    "AND +sg.genre_id IN matched_genres) "
    "OR EXISTS (SELECT 1 FROM song_artists sa WHERE sa.song_id = songs.id "
    "AND +sa.artist_id IN matched_artists)))";

// The albums of the ready songs with a genre match, collected from the links
// of the matched genres and artists (few songs for a genre word). "+status"
// keeps the planner from walking every ready song through the status index.
constexpr std::string_view kAlbumsWithGenreMatch =
    "(SELECT gs.album_id FROM song_genres sg JOIN songs gs ON gs.id = sg.song_id "
    "WHERE sg.genre_id IN matched_genres AND +gs.status = 'ready' "
    "UNION SELECT gs.album_id FROM song_artists sa JOIN songs gs ON gs.id = sa.song_id "
    "WHERE sa.artist_id IN matched_artists AND +gs.status = 'ready')";

}  // namespace

SearchTerms searchTermsFor(const std::string& trimmedQuery) {
    return {"%" + trimmedQuery + "%", buildNormalizedGenrePatterns(trimmedQuery)};
}

Statement songSearchStatement(const SearchTerms& terms) {
    Statement statement;
    std::string sql = genreTables(terms, statement.params);
    // "+status": almost every song is ready, so a scan of the table beats the
    // status index.
    sql += fmt::format(
        "SELECT {0} FROM songs WHERE +status = 'ready' "
        "AND (title LIKE ? OR artist LIKE ? OR album LIKE ? OR {1}) "
        "ORDER BY title LIKE ? DESC, artist LIKE ? DESC, {1} DESC, title LIMIT ?",
        library::kSongItemColumns, kSongGenreMatch);
    for (int i = 0; i < 5; ++i) statement.params.emplace_back(terms.rawPattern);
    statement.params.emplace_back(kSearchSongLimit);
    statement.sql = std::move(sql);
    return statement;
}

Statement albumSearchStatement(const SearchTerms& terms) {
    Statement statement;
    std::string sql = genreTables(terms, statement.params);
    // The page is chosen from the album rows alone, since the order needs
    // nothing else (names are unique, so it is total); only its albums are
    // joined with their songs. A genre word matches nearly every album, and
    // counting the songs of all of them first cost more than the search.
    sql += fmt::format(
        ", page AS MATERIALIZED (SELECT a.id FROM albums a "
        "WHERE a.name LIKE ? OR a.artist LIKE ? OR a.id IN {} "
        "ORDER BY a.name LIKE ? DESC, a.artist LIKE ? DESC, a.name LIMIT ?) "
        "{} WHERE a.id IN page GROUP BY a.id ORDER BY a.name LIKE ? DESC, a.artist LIKE ? DESC, a.name",
        kAlbumsWithGenreMatch, library::kAlbumCardSelect);
    for (int i = 0; i < 4; ++i) statement.params.emplace_back(terms.rawPattern);
    statement.params.emplace_back(kSearchAlbumLimit);
    for (int i = 0; i < 2; ++i) statement.params.emplace_back(terms.rawPattern);
    statement.sql = std::move(sql);
    return statement;
}

}  // namespace auralcrate::api
