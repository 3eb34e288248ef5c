/*
 * Groups one user's listening history by album in a single statement and turns each group into an
 * album card. The route handler adds only the signed-in user's id. The select list and
 * readRecentAlbum are tied together by column position, so they have to change together. A group
 * that cannot be read is logged and left out, while a failed query fails the whole reply.
 */
#include "api/catalogue/recently_played_handlers.h"

#include <vector>

#include "api/catalogue/album_cards.h"
#include "api/error_reply.h"
#include "api/middleware.h"
#include "library/song_rows.h"
#include "support/log.h"

namespace auralcrate::api {
namespace {

// Bound to LIMIT after grouping, so it counts albums and not listens: fifty plays of one album
// take one place.
constexpr std::int64_t kRecentAlbums = 10;
constexpr std::string_view kCoverRoute = "/api/cover/";

// One group per album row, or per album text for songs without a row. The
// cover is the album's cover song when it is a ready song of the album with a
// cover, else the smallest played song of the group that has one.
constexpr std::string_view kRecentAlbumsSelect =
    "SELECT a.id, COALESCE(a.name, s.album), COALESCE(a.artist, ''), "
    "COALESCE(NULLIF(a.cover_song_id, ''), MIN(s.id)), COUNT(DISTINCT s.id), "
    "COALESCE(MAX(cs.id), MIN(CASE WHEN COALESCE(s.cover_path, '') <> '' THEN s.id END)), "
    "MAX(lh.played_at) AS last_played "
    "FROM listening_history lh "
    "JOIN songs s ON s.id = lh.song_id AND s.status = 'ready' AND s.album <> '' "
    "LEFT JOIN albums a ON a.id = s.album_id "
    "LEFT JOIN songs cs ON cs.id = a.cover_song_id AND cs.album_id = a.id AND cs.status = 'ready' "
    "AND COALESCE(cs.cover_path, '') <> '' "
    "WHERE lh.user_id = ? "
    "GROUP BY a.id, CASE WHEN a.id IS NULL THEN s.album END "
    "ORDER BY last_played DESC LIMIT ?";

Result<library::AlbumCard> readRecentAlbum(const db::Row& row) {
    // Guards the fixed column numbers below against a select list of another length.
    if (row.size() != 7) return internal("unexpected column count");
    const auto count = row.optInteger(4);
    const auto lastPlayed = row.optInteger(6);
    if (row.isNull(1) || !count || !lastPlayed) return internal("incomplete album group");
    library::AlbumCard card;
    // Null for songs without an album row. Such a group has no cover song id either, so its
    // sampleId is the smallest id among its played songs.
    if (!row.isNull(0)) card.id = row.text(0);
    card.album = row.text(1);
    card.artist = row.text(2);
    card.sampleId = row.text(3);
    // Distinct songs this user has played from the album, not the album's size: one song played
    // five times counts as 1.
    card.songCount = *count;
    card.lastPlayed = *lastPlayed;
    // An empty id sets no URL; the song id "s1" gives "/api/cover/s1".
    if (const std::string coverSong = row.text(5); !coverSong.empty()) {
        card.coverUrl = std::string(kCoverRoute) + coverSong;
    }
    return card;
}

}  // namespace

http::Response getRecentlyPlayedAlbums(db::Executor& db, const std::string& userId) {
    auto rows = db.query(kRecentAlbumsSelect, {userId, kRecentAlbums});
    if (!rows) return errorReply(rows.error());
    std::vector<library::AlbumCard> albums;
    for (const db::Row& row : rows->rows) {
        auto album = readRecentAlbum(row);
        if (!album) {
            log::printf("getRecentlyPlayedAlbums scan error: {}", album.error().message);
            continue;
        }
        albums.push_back(std::move(*album));
    }
    return http::Response::json(200, nlohmann::json{{"albums", toJson(albums)}});
}

http::Response handleGetRecentlyPlayedAlbums(AppContext& ctx, http::Request& request) {
    return getRecentlyPlayedAlbums(ctx.db, currentUser(request).id);
}

}  // namespace auralcrate::api
