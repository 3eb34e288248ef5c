#include "api/catalogue/search_handlers.h"

#include <vector>

#include "api/catalogue/album_cards.h"
#include "api/catalogue/search_statements.h"
#include "api/helpers.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

Result<std::vector<SongItem>> findSongs(db::Executor& db, const SearchTerms& terms) {
    const Statement statement = songSearchStatement(terms);
    auto rows = db.query(statement.sql, statement.params);
    if (!rows) return rows.error();
    std::vector<SongItem> songs;
    for (const db::Row& row : rows->rows) {
        if (auto song = scanSongForAutoplay(row)) songs.push_back(std::move(*song));
    }
    return songs;
}

Result<std::vector<AlbumCard>> findAlbums(db::Executor& db, const SearchTerms& terms) {
    const Statement statement = albumSearchStatement(terms);
    auto rows = db.query(statement.sql, statement.params);
    if (!rows) return rows.error();
    return readAlbumCards(*rows);
}

}  // namespace

http::Response searchSongs(AppContext& ctx, http::Request& request) {
    const std::string query = text::trimSpace(request.query("q"));
    if (query.empty()) {
        return http::Response::json(
            200, nlohmann::json{{"songs", nlohmann::json::array()}, {"albums", nlohmann::json::array()}});
    }
    const SearchTerms terms = searchTermsFor(query);
    // Each statement's rows are read to their end before the next one runs.
    auto songs = findSongs(ctx.db, terms);
    if (!songs) return http::Response::jsonError(500, songs.error().message);
    std::vector<std::string> ids;
    ids.reserve(songs->size());
    for (const auto& song : *songs) ids.push_back(song.id);
    addArtistsToSongsBatch(ctx.db, *songs, ids);
    addGenresToSongsBatch(ctx.db, *songs, ids);

    auto albums = findAlbums(ctx.db, terms);
    if (!albums) return http::Response::jsonError(500, albums.error().message);
    return http::Response::json(200, nlohmann::json{{"songs", toJson(*songs)}, {"albums", toJson(*albums)}});
}

}  // namespace auralcrate::api
