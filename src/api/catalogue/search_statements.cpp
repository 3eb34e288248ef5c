#include "api/catalogue/search_statements.h"

#include <fmt/format.h>

#include "library/song_rows.h"

namespace auralcrate::api {

Statement songSearchStatement(const SearchTerms& terms) {
    Statement statement;
    std::string sql = genreTables(terms, statement.params);
    // "+status": almost every song is ready, so a scan of the table beats the
    // status index.
    sql += fmt::format(
        "SELECT {0} FROM songs WHERE +status = 'ready' "
        "AND (title LIKE ? OR artist LIKE ? OR album LIKE ? OR {1}) "
        "ORDER BY title LIKE ? DESC, artist LIKE ? DESC, {1} DESC, title LIMIT ?",
        library::kSongItemColumns, songGenreMatch("songs"));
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
