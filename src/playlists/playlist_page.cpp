/*
 * Builds one page of a playlist inside a single read transaction. The header row settles
 * ownership; then the ready entries are read once, their number becomes the song count and a slice
 * of them picks the page. Only the songs of that slice are loaded, put back into entry order and
 * given their artists and genres in batches. The cover comes from the page's first song or,
 * failing that, from the whole playlist.
 */
#include "playlists/playlist_page.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "db/value_list.h"
#include "playlists/cover_url.h"
#include "playlists/ownership.h"
#include "support/log.h"

namespace auralcrate::playlists {
namespace {

// The ready entries in play order as (song id, position). One pass gives the
// count and the page, where a COUNT and an OFFSET would each walk a long
// playlist; CROSS JOIN keeps the entries (in position order) the outer loop.
Result<db::Rows> readyEntries(db::Executor& db, const std::string& playlistId) {
    return db.query(
        "SELECT e.song_id, e.position FROM playlist_songs e CROSS JOIN songs s ON s.id = e.song_id "
        "WHERE e.playlist_id = ? AND s.status = 'ready' ORDER BY e.position",
        {playlistId});
}

// Searches the whole playlist, not just the page. No ready song with a cover is an empty optional,
// which the caller must tell apart from a failed query.
Result<std::optional<std::string>> firstCoverSong(db::Executor& db, const std::string& playlistId) {
    auto row = db.queryRow(
        "SELECT e.song_id FROM playlist_songs e JOIN songs s ON s.id = e.song_id "
        "WHERE e.playlist_id = ? AND s.status = 'ready' AND COALESCE(s.cover_path, '') <> '' "
        "ORDER BY e.position LIMIT 1",
        {playlistId});
    if (!row) return row.error();
    if (!row->has_value()) return std::optional<std::string>{};
    return std::optional<std::string>{(*row)->text(0)};
}

// The songs of entries [first, last) as song items with their positions, in
// entry order; loudness as constants unless asked for.
Result<std::vector<library::SongItem>> pageSongs(db::Executor& db, const db::Rows& entries, std::size_t first,
                                                 std::size_t last, bool includeLufs) {
    std::vector<library::SongItem> songs;
    if (first >= last) return songs;
    std::vector<std::string> ids;
    for (std::size_t i = first; i < last; ++i) ids.push_back(entries.rows[i].text(0));
    // Both forms yield two columns, so readSongItem gets the same nine-column row either way.
    const char* loudness = includeLufs ? "COALESCE(lufs_integrated, 0), COALESCE(lufs_true_peak, 0)" : "0, 0";
    // IN returns the songs in no promised order, hence the map by id and the second walk over the
    // entries below.
    auto rows = db.query(fmt::format("SELECT id, title, artist, album, album_id, duration, cover_path, {} "
                                     "FROM songs WHERE id IN {}",
                                     loudness, db::kValueList),
                         {db::valueList(ids)});
    if (!rows) return rows.error();
    std::unordered_map<std::string, library::SongItem> byId;
    for (const db::Row& row : rows->rows) {
        auto song = library::readSongItem(row);
        if (!song) {
            log::printf("getPlaylist scan error: {}", song.error().message);
            continue;
        }
        byId.emplace(song->id, std::move(*song));
    }
    songs.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        auto found = byId.find(entries.rows[i].text(0));
        // A song whose row was unreadable is missing from the map and left out, so a page can hold
        // fewer songs than its slice has entries.
        if (found == byId.end()) continue;
        found->second.position = entries.rows[i].integer(1);
        // Moving the item out of the map relies on a song occurring only once in a playlist; a
        // repeated entry would find an item already emptied.
        songs.push_back(std::move(found->second));
    }
    return songs;
}

}  // namespace

nlohmann::json PlaylistPage::toJson() const {
    nlohmann::json out = {
        {"id", id},
        {"name", name},
        {"description", description},
        {"createdAt", createdAt},
        {"songs", library::toJson(songs)},
        {"songCount", songCount},
        {"coverUrl", coverUrl},
        {"orderId", orderId},
        {"offset", offset},
        {"limit", limit},
        {"hasMore", hasMore()},
    };
    // These keys appear only when set, unlike coverUrl, which is sent even when empty.
    if (defaultType) out["defaultType"] = *defaultType;
    if (pinnedAt) out["pinnedAt"] = *pinnedAt;
    return out;
}

Result<PlaylistPage> readPlaylistPage(db::Database& db, const std::string& userId,
                                      const std::string& playlistId, const PageRequest& page) {
    // One snapshot for the header, the count and the page, on a reader: it
    // never waits for a write.
    auto tx = db.beginRead();
    if (!tx) return tx.error();
    auto header = tx->queryRow(
        "SELECT name, description, default_type, created_at, sort_order, pinned_at "
        "FROM playlists WHERE id = ? AND user_id = ?",
        {playlistId, userId});
    if (!header) return header.error();
    if (!header->has_value()) return notFound(kPlaylistNotFound);
    // Refers into header, which must therefore outlive every use of row.
    const db::Row& row = **header;

    PlaylistPage out;
    out.id = playlistId;
    out.name = row.text(0);
    out.description = row.text(1);
    if (auto type = row.optText(2); type && !type->empty()) out.defaultType = std::move(*type);
    out.createdAt = row.integer(3);
    out.orderId = row.integer(4);
    out.pinnedAt = row.optInteger(5);
    out.offset = page.offset;
    out.limit = page.limit;

    auto entries = readyEntries(*tx, playlistId);
    if (!entries) return entries.error();
    // Only ready songs count here, so the number can be lower than the songCount of the same
    // playlist's card, which counts every entry.
    const std::size_t total = entries->rows.size();
    out.songCount = static_cast<std::int64_t>(total);
    auto fallbackCover = firstCoverSong(*tx, playlistId);
    if (!fallbackCover) return fallbackCover.error();
    // Clamping both ends keeps the slice inside the entries. With 250 entries, offset 200 and
    // limit 100 give [200, 250), and offset 300 gives the empty [250, 250). Offset and limit must
    // not be negative, since the casts would turn such a value into a huge one.
    const std::size_t first = std::min(static_cast<std::size_t>(page.offset), total);
    const std::size_t last = std::min(first + static_cast<std::size_t>(page.limit), total);
    auto songs = pageSongs(*tx, *entries, first, last, page.includeLufs);
    if (!songs) return songs.error();
    out.songs = std::move(*songs);

    std::vector<std::string> ids;
    ids.reserve(out.songs.size());
    // Filled from the loaded songs and not from the entries, so that ids[i] belongs to
    // out.songs[i] even when a song was left out.
    for (const auto& song : out.songs) ids.push_back(song.id);
    library::addArtistsToSongsBatch(*tx, out.songs, ids);
    library::addGenresToSongsBatch(*tx, out.songs, ids);

    // The first song of this page is preferred, so the cover can differ between pages. When that
    // song has none, or the page is empty, the playlist's first ready song with a cover is used.
    if (!out.songs.empty() && out.songs.front().coverUrl) {
        out.coverUrl = *out.songs.front().coverUrl;
    } else if (*fallbackCover) {
        out.coverUrl = coverUrlOf(**fallbackCover);
    }
    return out;
}

}  // namespace auralcrate::playlists
