#include "library/song_metadata_edit.h"

#include <optional>
#include <vector>

#include "uuidgen/uuid.h"

namespace auralcrate::library {
namespace {

struct CurrentSong {
    std::string title;
    std::string artist;
    std::string album;
    std::optional<std::string> albumId;
};

// The names and ids the edit resolves to before anything is written.
struct Resolved {
    std::string title;
    std::string artistName;
    std::string artistId;  // chosen by id; "" when typed
    std::string albumName;
    std::string albumId;  // chosen by id; "" when typed
};

Result<CurrentSong> readSong(db::Database& db, const std::string& songId) {
    auto row = db.queryRow("SELECT title, artist, album, album_id FROM songs WHERE id = ?", {songId});
    if (!row || !row->has_value()) return notFound("song not found");
    const auto& r = **row;
    return CurrentSong{r.text(0), r.text(1), r.text(2), r.optText(3)};
}

Result<Resolved> resolve(db::Database& db, const CurrentSong& song, const SongMetadataEdit& edit) {
    Resolved out{edit.title.empty() ? song.title : edit.title, edit.artistName, edit.artistId, edit.albumName,
                 edit.albumId};
    if (!edit.albumId.empty()) {
        auto album = db.queryRow("SELECT name, artist FROM albums WHERE id = ?", {edit.albumId});
        if (!album) return internal("failed to lookup album");
        if (!album->has_value()) return notFound("album not found");
        // An album chosen by id brings its own artist: whatever artist the
        // body names is not used.
        out.albumName = (*album)->text(0);
        out.artistName = (*album)->text(1);
        out.artistId.clear();
    }
    if (!out.artistId.empty()) {
        auto artist = db.queryRow("SELECT name FROM artists WHERE id = ?", {out.artistId});
        if (!artist) return internal("failed to lookup artist");
        if (!artist->has_value()) return notFound("artist not found");
        out.artistName = (*artist)->text(0);
    }
    if (out.artistName.empty()) out.artistName = song.artist;
    if (out.albumName.empty()) out.albumName = song.album;
    return out;
}

// The album of that name, created for the artist when missing. Album names
// are unique across artists, so an existing one is used whoever its artist is.
Result<std::string> albumNamed(db::Transaction& tx, const std::string& name, const std::string& artist,
                               std::int64_t now) {
    auto found = tx.queryRow("SELECT id FROM albums WHERE name = ?", {name});
    if (!found) return internal("failed to lookup album");
    if (found->has_value()) return (*found)->text(0);
    std::string id = uuidgen::generateUUID();
    if (!tx.exec("INSERT INTO albums (id, name, artist, created_at) VALUES (?, ?, ?, ?)",
                 {id, name, artist, now}))
        return internal("failed to create album");
    return id;
}

Result<std::string> artistNamed(db::Transaction& tx, const std::string& name, std::int64_t now) {
    auto found = tx.queryRow("SELECT id FROM artists WHERE name = ?", {name});
    if (!found) return internal("failed to lookup artist");
    if (found->has_value()) return (*found)->text(0);
    std::string id = uuidgen::generateUUID();
    if (!tx.exec("INSERT INTO artists (id, name, updated_at) VALUES (?, ?, ?)", {id, name, now}))
        return internal("failed to create artist");
    return id;
}

Result<bool> hasArtistLinks(db::Transaction& tx, const std::string& songId) {
    auto row = tx.queryRow("SELECT 1 FROM song_artists WHERE song_id = ? LIMIT 1", {songId});
    if (!row) return internal("failed to lookup artist");
    return row->has_value();
}

// The artist row the song is to be linked to as its one primary artist, or
// none (an empty list); nullopt when its links stay as they are. An unchanged
// artist text has no reason to move them: the song keeps the credits the
// ingest pass gave it. A changed text names one artist as a whole, "X feat. Y"
// included.
Result<std::optional<std::vector<std::string>>> newArtistLinks(db::Transaction& tx, const std::string& songId,
                                                               const CurrentSong& song,
                                                               const Resolved& resolved, std::int64_t now) {
    using Links = std::optional<std::vector<std::string>>;
    if (resolved.artistName == song.artist) {
        auto linked = hasArtistLinks(tx, songId);
        if (!linked) return linked.error();
        if (linked.value()) return Links{};
    }
    if (!resolved.artistId.empty()) return Links{std::vector<std::string>{resolved.artistId}};
    if (resolved.artistName.empty()) return Links{std::vector<std::string>{}};
    auto id = artistNamed(tx, resolved.artistName, now);
    if (!id) return id.error();
    return Links{std::vector<std::string>{std::move(id.value())}};
}

Status relinkArtists(db::Transaction& tx, const std::string& songId,
                     const std::vector<std::string>& artistIds) {
    if (!tx.exec("DELETE FROM song_artists WHERE song_id = ?", {songId}))
        return internal("failed to link artists");
    for (std::size_t i = 0; i < artistIds.size(); ++i) {
        if (!tx.exec("INSERT OR REPLACE INTO song_artists (song_id, artist_id, is_primary, position) "
                     "VALUES (?, ?, ?, ?)",
                     {songId, artistIds[i], std::int64_t{i == 0 ? 1 : 0}, static_cast<std::int64_t>(i)}))
            return internal("failed to link artists");
    }
    return {};
}

db::Value nullWhenEmpty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return nullptr;
    return *text;
}

}  // namespace

Status editSongMetadata(db::Database& db, const std::string& songId, const SongMetadataEdit& edit,
                        std::int64_t now) {
    auto song = readSong(db, songId);
    if (!song) return song.error();
    auto resolved = resolve(db, *song, edit);
    if (!resolved) return resolved.error();

    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return internal("failed to start transaction");
    std::optional<std::string> albumId = song->albumId;
    if (!resolved->albumId.empty()) {
        albumId = resolved->albumId;
    } else if (!resolved->albumName.empty()) {
        auto found = albumNamed(*tx, resolved->albumName, resolved->artistName, now);
        if (!found) return found.error();
        albumId = found.value();
    }
    auto links = newArtistLinks(*tx, songId, *song, *resolved, now);
    if (!links) return links.error();

    db::Params params{resolved->title, resolved->artistName, resolved->albumName, nullWhenEmpty(albumId)};
    std::string assignments = "title = ?, artist = ?, album = ?, album_id = ?";
    if (links.value()) {
        assignments += ", artist_id = ?";
        params.push_back(links.value()->empty() ? db::Value(nullptr) : db::Value(links.value()->front()));
    }
    params.push_back(songId);
    if (!tx->exec("UPDATE songs SET " + assignments + " WHERE id = ?", params))
        return internal("failed to update song");
    if (links.value()) {
        if (auto linked = relinkArtists(*tx, songId, *links.value()); !linked) return linked;
    }
    if (!tx->commit()) return internal("failed to update song");
    return {};
}

}  // namespace auralcrate::library
