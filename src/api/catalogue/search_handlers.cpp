/*
 * Answers one search with two lists, songs first and then albums, both matched with the same
 * SearchTerms. One GenreLinkCount is passed by reference through both searches. Songs come from a
 * tiered look-up or a full scan, albums from their own tiered look-up. If either list fails, the
 * reply is an error and not a partial result.
 */
#include "api/catalogue/search_handlers.h"

#include <vector>

#include "api/catalogue/album_cards.h"
#include "api/catalogue/search_statements.h"
#include "api/catalogue/tiered_search.h"
#include "api/error_reply.h"
#include "library/song_rows.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

// The full-text index serves the query once it holds every song; until then,
// and for texts it cannot look up, the complete statement scans the songs.
Result<db::Rows> findSongRows(AppContext& ctx, const std::string& query, const SearchTerms& terms,
                              GenreLinkCount& linkCount) {
    // The route depends on the query text alone, while readiness is checked on each request, so
    // the same query can scan now and use the index later. The scan leaves linkCount untouched for
    // the album search.
    const SongSearchRoute route = songSearchRouteFor(query);
    if (route != SongSearchRoute::Scan && ctx.songSearchIndex.ready()) {
        return findSongRowsByTier(ctx.db, terms, route, linkCount);
    }
    const Statement statement = songSearchStatement(terms);
    return ctx.db.query(statement.sql, statement.params);
}

Result<std::vector<library::SongItem>> findSongs(AppContext& ctx, const std::string& query,
                                                 const SearchTerms& terms, GenreLinkCount& linkCount) {
    auto rows = findSongRows(ctx, query, terms, linkCount);
    if (!rows) return rows.error();
    std::vector<library::SongItem> songs;
    for (const db::Row& row : rows->rows) {
        // A row that cannot be read is skipped, so the list may be shorter than the rows found.
        if (auto song = library::scanSongForAutoplay(row)) songs.push_back(std::move(*song));
    }
    return songs;
}

Result<std::vector<library::AlbumCard>> findAlbums(db::Executor& db, const SearchTerms& terms,
                                                   GenreLinkCount& linkCount) {
    auto rows = findAlbumRowsByTier(db, terms, linkCount);
    if (!rows) return rows.error();
    return readAlbumCards(*rows);
}

}  // namespace

http::Response handleSearchSongs(AppContext& ctx, http::Request& request) {
    const std::string query = text::trimSpace(request.query("q"));
    // Needed before the terms are built: an empty query would become the pattern "%%", which
    // matches any text.
    if (query.empty()) {
        return http::Response::json(
            200, nlohmann::json{{"songs", nlohmann::json::array()}, {"albums", nlohmann::json::array()}});
    }
    const SearchTerms terms = searchTermsFor(query);
    // Each statement's rows are read to their end before the next one runs.
    GenreLinkCount linkCount;
    auto songs = findSongs(ctx, query, terms, linkCount);
    if (!songs) return errorReply(songs.error());
    // Runs parallel to the songs, ids[i] belonging to songs[i]. Both batch calls share it, which
    // spares a look-up per song.
    std::vector<std::string> ids;
    ids.reserve(songs->size());
    for (const auto& song : *songs) ids.push_back(song.id);
    library::addArtistsToSongsBatch(ctx.db, *songs, ids);
    library::addGenresToSongsBatch(ctx.db, *songs, ids);

    auto albums = findAlbums(ctx.db, terms, linkCount);
    if (!albums) return errorReply(albums.error());
    return http::Response::json(200, nlohmann::json{{"songs", toJson(*songs)}, {"albums", toJson(*albums)}});
}

}  // namespace auralcrate::api
