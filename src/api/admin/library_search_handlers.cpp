/*
 * Answers two administrator reads of the catalogue by calling the library layer and shaping its
 * results into JSON. The search runs the artist query first and the album query second, and a
 * failure in either replaces the whole answer with an error, so no partial result goes out. The
 * genre listing counts first, then fetches one page within bounded limits. The handlers keep no
 * state between requests.
 */
#include "api/admin/library_search_handlers.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "api/error_reply.h"
#include "api/query_params.h"
#include "library/library_search.h"
#include "library/missing_genres.h"
#include "support/unicode_text.h"

namespace auralcrate::api {
namespace {

using http::Response;
using nlohmann::json;

constexpr std::int64_t kDefaultMissingGenreLimit = 100;
constexpr std::int64_t kMaxMissingGenreLimit = 500;

// Lists without hits are null, as the client has always received them.
template <typename Item, typename ToJson>
json listOrNull(const std::vector<Item>& items, ToJson toJson) {
    // push_back turns a null value into an array on the first item, so starting from json::array()
    // instead would change the answer for an empty result from null to [].
    json list = nullptr;
    for (const auto& item : items) list.push_back(toJson(item));
    return list;
}

}  // namespace

Response handleAdminLibrarySearch(AppContext& ctx, http::Request& request) {
    const std::string q = text::trimSpace(request.query("q"));
    // A blank query, such as three spaces, skips the database and gets [] for both lists, unlike a
    // real search without hits.
    if (q.empty()) return Response::json(200, json{{"artists", json::array()}, {"albums", json::array()}});
    auto artists = library::searchArtists(ctx.db, q);
    if (!artists) return errorReply(internal("failed to search artists"), artists.error());
    auto albums = library::searchAlbums(ctx.db, q);
    if (!albums) return errorReply(internal("failed to search albums"), albums.error());
    return Response::json(
        200,
        json{{"artists", listOrNull(artists.value(),
                                    [](const library::FoundArtist& a) {
                                        return json{{"id", a.id}, {"name", a.name}};
                                    })},
             {"albums", listOrNull(albums.value(), [](const library::FoundAlbum& a) {
                  return json{{"id", a.id}, {"name", a.name}, {"artist", a.artist}, {"artistId", a.artistId}};
              })}});
}

Response handleGetMissingGenreSongs(AppContext& ctx, http::Request& request) {
    std::int64_t limit = parseIntQuery(request, "limit", kDefaultMissingGenreLimit);
    std::int64_t offset = parseIntQuery(request, "offset", 0);
    auto total = library::countSongsWithoutGenre(ctx.db);
    if (!total) return errorReply(internal("failed to count missing genres"), total.error());
    // A parsed limit of 0 becomes 1 and 9000 becomes 500; an offset of -5 becomes 0 below.
    limit = std::clamp<std::int64_t>(limit, 1, kMaxMissingGenreLimit);
    offset = std::max<std::int64_t>(offset, 0);
    auto songs = library::listSongsWithoutGenre(ctx.db, limit, offset);
    if (!songs) return errorReply(internal("failed to query missing genres"), songs.error());
    // Starts as an array, so a page past the last song is [] rather than null.
    json list = json::array();
    for (const auto& song : songs.value()) {
        list.push_back(json{{"id", song.id},
                            {"title", song.title},
                            {"artist", song.artist},
                            {"album", song.album},
                            {"addedAt", song.addedAt}});
    }
    // total ignores paging, while limit and offset are the clamped values actually used, so a
    // client should compute its next page from these.
    return Response::json(
        200,
        json{{"songs", std::move(list)}, {"total", total.value()}, {"limit", limit}, {"offset", offset}});
}

}  // namespace auralcrate::api
