/*
 * Serves the paged album list and the page of a single album from the database. The list joins a
 * total count with one page of cards. The album page looks up the album first, then collects its
 * ready songs together with the set of their artist texts, and finally has the library fill in
 * artists and genres for all songs in one batch each. Rows that cannot be read are left out of the
 * reply.
 */
#include "api/catalogue/album_handlers.h"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/catalogue/album_cards.h"
#include "api/catalogue/page_query.h"
#include "api/catalogue/path_segment.h"
#include "api/catalogue/song_columns.h"
#include "api/error_reply.h"
#include "library/song_rows.h"
#include "support/log.h"
#include "support/quote_text.h"

namespace auralcrate::api {
namespace {

constexpr const char* kVariousArtists = "Various Artists";
// Zero-based position of ar.id in the album page's query. It comes right after
// kSongItemColumnsOfS, which must therefore be nine columns (0 to 8); a change to that list has to
// move this index too.
constexpr std::size_t kArtistUuidColumn = 9;

struct AlbumRow {
    std::string id;
    std::string name;
};

// The ids keep the order of the songs, so ids[i] belongs to songs[i].
std::vector<std::string> songIds(const std::vector<library::SongItem>& songs) {
    std::vector<std::string> ids;
    ids.reserve(songs.size());
    for (const auto& song : songs) ids.push_back(song.id);
    return ids;
}

// The page's artist: the one artist text all songs share, "Various Artists"
// for several, "" without songs.
std::string pageArtist(const std::set<std::string>& artists) {
    if (artists.empty()) return "";
    if (artists.size() == 1) return *artists.begin();
    return kVariousArtists;
}

}  // namespace

http::Response getAlbums(db::Executor& db, std::int64_t limit, std::int64_t offset) {
    // A failed count does not fail the request: the total stays 0 and the page is still sent.
    std::int64_t total = 0;
    if (auto row = db.queryRow("SELECT COUNT(*) FROM albums"); row && row->has_value()) {
        total = (*row)->integer(0);
    }
    auto rows =
        db.query(fmt::format("{} GROUP BY a.id ORDER BY a.name LIMIT ? OFFSET ?", library::kAlbumCardSelect),
                 {limit, offset});
    if (!rows) return errorReply(rows.error());
    // The total covers all albums, not the page: with 120 albums, limit 50 and offset 100 the page
    // holds at most 20 cards and the total is still 120.
    return http::Response::json(200,
                                nlohmann::json{
                                    {"albums", toJson(readAlbumCards(*rows))},
                                    {"pagination", {{"total", total}, {"limit", limit}, {"offset", offset}}},
                                });
}

http::Response handleGetAlbums(AppContext& ctx, http::Request& request) {
    const PageQuery page = parsePageQuery(request);
    return getAlbums(ctx.db, page.limit, page.offset);
}

http::Response handleGetAlbumSongs(AppContext& ctx, http::Request& request) {
    const std::string albumId = decodedSegment(request, "album");
    log::printf("getAlbumSongs: album={}", support::quoteText(albumId));
    auto album = ctx.db.queryRow("SELECT id, name FROM albums WHERE id = ?", {albumId});
    // A failed look-up and a missing album get the same not-found answer.
    if (!album || !album->has_value()) return errorReply(notFound("album not found"));
    const AlbumRow found{(*album)->text(0), (*album)->text(1)};

    // The artist row is matched on the song's own artist text (names are
    // unique); "+s.status" keeps the planner on the album index.
    auto rows =
        ctx.db.query(fmt::format("SELECT {}, ar.id FROM songs s LEFT JOIN artists ar ON ar.name = s.artist "
                                 "WHERE s.album_id = ? AND +s.status = 'ready' ORDER BY s.artist, s.title",
                                 kSongItemColumnsOfS),
                     {found.id});
    if (!rows) return errorReply(rows.error());
    std::vector<library::SongItem> songs;
    std::set<std::string> artists;
    for (const db::Row& row : rows->rows) {
        auto song = scanLeadingSong(row);
        if (!song) continue;
        // The left join gives NULL when no artist row has the song's artist text; the song is then
        // listed without this id.
        if (!row.isNull(kArtistUuidColumn)) song->artistUuid = row.text(kArtistUuidColumn);
        // The set drops repeats and sorts, so two songs by "B" and one by "A" give {"A", "B"}, and
        // the page artist becomes "Various Artists".
        artists.insert(song->artist);
        songs.push_back(std::move(*song));
    }
    // Taken only once the list is complete, so skipped rows leave no stray ids behind.
    const std::vector<std::string> ids = songIds(songs);
    library::addArtistsToSongsBatch(ctx.db, songs, ids);
    library::addGenresToSongsBatch(ctx.db, songs, ids);
    // Without songs "artists" is null, not an empty array, and "artist" is "".
    return http::Response::json(200,
                                nlohmann::json{
                                    {"songs", toJson(songs)},
                                    {"artist", pageArtist(artists)},
                                    {"artists", artists.empty() ? nlohmann::json() : nlohmann::json(artists)},
                                    {"album", found.name},
                                });
}

}  // namespace auralcrate::api
