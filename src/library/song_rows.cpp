/*
 * Turns query rows into song and album values, decorates lists of songs and writes the results as
 * JSON. A song starts in readSongItem, which reads columns by position and gives up at the first
 * bad value; the batch helpers then fill artists and genres into the list in place, and toJson
 * leaves out what stayed unset. The batch lookups share one shape: a single query over the whole
 * id list, regrouped into a map by song id, so a song without matches is simply absent. Nothing is
 * kept between calls.
 */
#include "library/song_rows.h"

#include <charconv>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "db/value_list.h"
#include "support/log.h"

namespace auralcrate::library {
namespace {

// A song id is appended to this, so clients get a route and not the stored cover path.
constexpr std::string_view kCoverRoute = "/api/cover/";
// Must equal the number of columns in kSongItemColumns. Adding a column there without changing
// this makes readSongItem refuse its rows.
constexpr std::size_t kSongItemColumnCount = 9;

// Column readers with the strictness of a typed scan: a value that cannot be
// converted is an error, not a silent 0.
Result<std::string> textColumn(const db::Row& row, std::size_t i, std::string_view name) {
    if (row.isNull(i)) return internal(fmt::format("column {} is NULL", name));
    return row.text(i);
}

// Tries the stored types in turn: an integer as it is, a double without a fraction, then text that
// is a number from end to end. So 180, 180.0 and "180" all give 180, while 180.5, "180s" and ""
// reach the error.
Result<std::int64_t> integerColumn(const db::Row& row, std::size_t i, std::string_view name) {
    const db::Value& v = row.value(i);
    if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
    // The bound keeps the cast inside the 64-bit range, which ends near 9.22e18; casting a larger
    // double would be undefined. NaN fails the trunc comparison and infinity fails the bound.
    if (const auto* d = std::get_if<double>(&v); d && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18) {
        return static_cast<std::int64_t>(*d);
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::int64_t parsed = 0;
        const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), parsed);
        // from_chars stops quietly at the first character it cannot use, so the end test is what
        // rejects "12a".
        if (ec == std::errc() && end == s->data() + s->size() && !s->empty()) return parsed;
    }
    return internal(fmt::format("column {} is not an integer", name));
}

// Integers are widened here because COALESCE(lufs_integrated, 0) yields an integer 0 for a song
// without a measurement, and that must still read as a number.
Result<double> realColumn(const db::Row& row, std::size_t i, std::string_view name) {
    const db::Value& v = row.value(i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
    if (const auto* s = std::get_if<std::string>(&v)) {
        double parsed = 0;
        const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), parsed);
        if (ec == std::errc() && end == s->data() + s->size() && !s->empty()) return parsed;
    }
    return internal(fmt::format("column {} is not a number", name));
}

// The first value for a key creates its list and later ones go to the end, so row order is kept
// within each key.
template <typename Map>
void appendTo(Map& map, const std::string& key, typename Map::mapped_type::value_type value) {
    map[key].push_back(std::move(value));
}

}  // namespace

nlohmann::json SongItem::toJson() const {
    nlohmann::json out = {
        {"id", id},           {"title", title},       {"artist", artist}, {"album", album},
        {"albumId", albumId}, {"duration", duration}, {"playable", true},
    };
    if (coverUrl) out["coverUrl"] = *coverUrl;
    // The two values are sent as a pair or not at all, even if a caller sets just one of them.
    if (lufsIntegrated && lufsTruePeak) {
        out["lufsIntegrated"] = *lufsIntegrated;
        out["lufsTruePeak"] = *lufsTruePeak;
    }
    if (!artists.empty()) {
        auto& list = out["artists"] = nlohmann::json::array();
        for (const auto& a : artists) list.push_back(a);
    }
    if (!genres.empty()) out["genres"] = genres;
    if (!playlistIds.empty()) out["playlistIds"] = playlistIds;
    if (position) out["position"] = *position;
    if (playedAt) out["playedAt"] = *playedAt;
    if (artistUuid) out["artistUuid"] = *artistUuid;
    return out;
}

nlohmann::json toJson(const std::vector<SongItem>& songs) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& song : songs) list.push_back(song.toJson());
    return list;
}

Result<SongItem> readSongItem(const db::Row& row) {
    // Checked before anything is read, since the indexes below mean nothing for a row of another
    // shape.
    if (row.size() != kSongItemColumnCount) {
        return internal(fmt::format("expected {} columns, got {}", kSongItemColumnCount, row.size()));
    }
    auto id = textColumn(row, 0, "id");
    if (!id) return id.error();
    auto title = textColumn(row, 1, "title");
    if (!title) return title.error();
    auto artist = textColumn(row, 2, "artist");
    if (!artist) return artist.error();
    // Columns 3, 4 and 6 are passed over here because they may be NULL; they are read below
    // without a check.
    auto duration = integerColumn(row, 5, "duration");
    if (!duration) return duration.error();
    auto lufs = realColumn(row, 7, "lufs_integrated");
    if (!lufs) return lufs.error();
    auto peak = realColumn(row, 8, "lufs_true_peak");
    if (!peak) return peak.error();

    SongItem song;
    song.id = std::move(*id);
    song.title = std::move(*title);
    song.artist = std::move(*artist);
    song.album = row.text(3);
    song.albumId = row.text(4);
    song.duration = *duration;
    // The cover path is only tested for being present. A song "a1" that has one gets
    // "/api/cover/a1".
    if (!row.text(6).empty()) song.coverUrl = std::string(kCoverRoute) + song.id;
    // The select turns NULL into 0, so 0 means unmeasured. The integrated value alone decides:
    // -14.2 with a peak of 0 still sets both.
    if (*lufs != 0) {
        song.lufsIntegrated = *lufs;
        song.lufsTruePeak = *peak;
    }
    return song;
}

std::optional<SongItem> scanSongForAutoplay(const db::Row& row) {
    auto song = readSongItem(row);
    if (!song) {
        log::printf("scanSongForAutoplay error: {}", song.error().message);
        return std::nullopt;
    }
    return std::move(*song);
}

void addArtistsToSongsBatch(db::Executor& db, std::vector<SongItem>& songs,
                            const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    auto artists = library::getSongArtistsBatch(db, ids);
    if (!artists) {
        log::printf("addArtistsToSongsBatch: {}", artists.error().message);
        return;
    }
    // Songs and ids are paired by index, so callers must keep both lists in the same order;
    // surplus entries of the longer one are ignored.
    for (std::size_t i = 0; i < songs.size() && i < ids.size(); ++i) {
        // The list is copied, not moved, so an id that occurs twice gives both songs their
        // artists. A song without an entry keeps what it had.
        if (auto found = artists->find(ids[i]); found != artists->end()) songs[i].artists = found->second;
    }
}

void addGenresToSongsBatch(db::Executor& db, std::vector<SongItem>& songs,
                           const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    auto genres = getSongGenresBatch(db, ids);
    if (!genres) {
        log::printf("addGenresToSongsBatch: {}", genres.error().message);
        return;
    }
    // Pairs by index as the artists helper does, and a song without genres is left untouched.
    for (std::size_t i = 0; i < songs.size() && i < ids.size(); ++i) {
        if (auto found = genres->find(ids[i]); found != genres->end()) songs[i].genres = found->second;
    }
}

// Rows are sorted by genre name alone, so those of different songs interleave and the map sorts
// them out. The rows (s2, Jazz), (s1, Rock), (s2, Soul) become s1: [Rock] and s2: [Jazz, Soul].
Result<std::map<std::string, std::vector<std::string>>> getSongGenresBatch(
    db::Executor& db, const std::vector<std::string>& ids) {
    std::map<std::string, std::vector<std::string>> bySong;
    if (ids.empty()) return bySong;
    const std::string sql = fmt::format(
        "SELECT sg.song_id, g.name FROM song_genres sg JOIN genres g ON g.id = sg.genre_id "
        "WHERE sg.song_id IN {} ORDER BY g.name",
        db::kValueList);
    auto rows = db.query(sql, {db::valueList(ids)});
    if (!rows) return rows.error();
    for (const db::Row& row : rows->rows) appendTo(bySong, row.text(0), row.text(1));
    return bySong;
}

std::optional<std::vector<std::string>> getPlaylistIDsForSong(db::Executor& db, const std::string& userId,
                                                              const std::string& songId) {
    // The IS NULL test is needed because NULL NOT LIKE gives NULL, which would drop playlists
    // without a default type. DISTINCT covers a song that sits in one playlist several times.
    auto rows = db.query(
        "SELECT DISTINCT p.id FROM playlists p JOIN playlist_songs ps ON ps.playlist_id = p.id "
        "WHERE p.user_id = ? AND ps.song_id = ? "
        "AND (p.default_type IS NULL OR p.default_type NOT LIKE 'for_you:%')",
        {userId, songId});
    // A failed lookup and an empty result must stay distinct, so the error is tested before the
    // row count.
    if (!rows) return std::vector<std::string>{};
    if (rows->rows.empty()) return std::nullopt;
    std::vector<std::string> ids;
    for (const db::Row& row : rows->rows) {
        if (!row.isNull(0)) ids.push_back(row.text(0));
    }
    return ids;
}

std::map<std::string, std::vector<std::string>> getPlaylistIDsForSongsBatch(
    db::Executor& db, const std::string& userId, const std::vector<std::string>& songIds) {
    std::map<std::string, std::vector<std::string>> bySong;
    if (songIds.empty()) return bySong;
    const std::string sql = fmt::format(
        "SELECT ps.song_id, p.id FROM playlists p JOIN playlist_songs ps ON ps.playlist_id = p.id "
        "WHERE p.user_id = ? AND ps.song_id IN {} "
        "AND (p.default_type IS NULL OR p.default_type NOT LIKE 'for_you:%')",
        db::kValueList);
    // The values follow the placeholders: the user id first, then the id list.
    auto rows = db.query(sql, {userId, db::valueList(songIds)});
    if (!rows) return bySong;
    for (const db::Row& row : rows->rows) {
        if (!row.isNull(0) && !row.isNull(1)) appendTo(bySong, row.text(0), row.text(1));
    }
    return bySong;
}

nlohmann::json AlbumCard::toJson() const {
    nlohmann::json out = {
        {"album", album}, {"artist", artist}, {"sampleId", sampleId}, {"songCount", songCount}};
    if (id) out["id"] = *id;
    if (coverUrl) out["coverUrl"] = *coverUrl;
    if (lastPlayed) out["lastPlayed"] = *lastPlayed;
    return out;
}

std::optional<AlbumCard> readAlbumCard(const db::Row& row) {
    // Extra columns after the sixth are accepted, so a caller's select may add its own; lastPlayed
    // stays unset here.
    if (row.size() < 6 || row.isNull(0) || row.isNull(1)) return std::nullopt;
    auto count = integerColumn(row, 4, "song_count");
    if (!count) return std::nullopt;
    AlbumCard card;
    card.id = row.text(0);
    card.album = row.text(1);
    card.artist = row.text(2);
    card.sampleId = row.text(3);
    card.songCount = *count;
    // The cover comes from its own column and not from sampleId, since the sample song may have no
    // cover. NULL reads as "" and leaves the URL unset.
    if (const std::string coverSong = row.text(5); !coverSong.empty()) {
        card.coverUrl = std::string(kCoverRoute) + coverSong;
    }
    return card;
}

}  // namespace auralcrate::library
