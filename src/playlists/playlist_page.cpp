#include "playlists/playlist_page.h"

#include <fmt/format.h>

#include "playlists/cover_url.h"
#include "playlists/ownership.h"
#include "support/log.h"

namespace auralcrate::playlists {
namespace {

constexpr std::size_t kSongColumns = 9;

Result<std::int64_t> readyEntryCount(db::Executor& db, const std::string& playlistId) {
    auto row = db.queryRow(
        "SELECT COUNT(*) FROM playlist_songs e JOIN songs s ON s.id = e.song_id "
        "WHERE e.playlist_id = ? AND s.status = 'ready'",
        {playlistId});
    if (!row) return row.error();
    return row->has_value() ? (*row)->integer(0) : 0;
}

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

// The page's songs: the nine song-item columns (loudness as constants unless
// asked for), then the entry's position.
Result<std::vector<api::SongItem>> pageSongs(db::Executor& db, const std::string& playlistId,
                                             const PageRequest& page) {
    const char* loudness =
        page.includeLufs ? "COALESCE(s.lufs_integrated, 0), COALESCE(s.lufs_true_peak, 0)" : "0, 0";
    auto rows = db.query(fmt::format("SELECT s.id, s.title, s.artist, s.album, s.album_id, s.duration, "
                                     "s.cover_path, {}, e.position "
                                     "FROM playlist_songs e JOIN songs s ON s.id = e.song_id "
                                     "WHERE e.playlist_id = ? AND s.status = 'ready' "
                                     "ORDER BY e.position LIMIT ? OFFSET ?",
                                     loudness),
                         {playlistId, page.limit, page.offset});
    if (!rows) return rows.error();
    std::vector<api::SongItem> songs;
    songs.reserve(rows->rows.size());
    for (const db::Row& row : rows->rows) {
        if (row.size() != kSongColumns + 1) continue;
        std::vector<db::Value> values;
        for (std::size_t i = 0; i < kSongColumns; ++i) values.push_back(row.value(i));
        auto song = api::readSongItem(db::Row(std::move(values)));
        if (!song) {
            log::printf("getPlaylist scan error: {}", song.error().message);
            continue;
        }
        song->position = row.integer(kSongColumns);
        songs.push_back(std::move(*song));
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
        {"songs", api::toJson(songs)},
        {"songCount", songCount},
        {"coverUrl", coverUrl},
        {"orderId", orderId},
        {"offset", offset},
        {"limit", limit},
        {"hasMore", hasMore()},
    };
    if (defaultType) out["defaultType"] = *defaultType;
    if (pinnedAt) out["pinnedAt"] = *pinnedAt;
    return out;
}

Result<PlaylistPage> readPlaylistPage(db::Executor& db, const std::string& userId,
                                      const std::string& playlistId, const PageRequest& page) {
    auto header = db.queryRow(
        "SELECT name, description, default_type, created_at, sort_order, pinned_at "
        "FROM playlists WHERE id = ? AND user_id = ?",
        {playlistId, userId});
    if (!header) return header.error();
    if (!header->has_value()) return notFound(kPlaylistNotFound);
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

    auto count = readyEntryCount(db, playlistId);
    if (!count) return count.error();
    out.songCount = *count;
    auto fallbackCover = firstCoverSong(db, playlistId);
    if (!fallbackCover) return fallbackCover.error();
    auto songs = pageSongs(db, playlistId, page);
    if (!songs) return songs.error();
    out.songs = std::move(*songs);

    std::vector<std::string> ids;
    ids.reserve(out.songs.size());
    for (const auto& song : out.songs) ids.push_back(song.id);
    api::addArtistsToSongsBatch(db, out.songs, ids);
    api::addGenresToSongsBatch(db, out.songs, ids);

    if (!out.songs.empty() && out.songs.front().coverUrl) {
        out.coverUrl = *out.songs.front().coverUrl;
    } else if (*fallbackCover) {
        out.coverUrl = coverUrlOf(**fallbackCover);
    }
    return out;
}

}  // namespace auralcrate::playlists
