#include "library/delete_song.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "library/deleted_sources.h"
#include "library/no_rows.h"
#include "library/stored_path.h"
#include "support/file_operations.h"
#include "support/log.h"

namespace auralcrate::library {
namespace {

struct SongFiles {
    std::string processedPath;
    std::string coverPath;
    std::string originalPath;
    std::string title;
    std::string artist;
};

Result<SongFiles> readSongFiles(db::Database& db, const std::string& songId) {
    auto row = db.queryRow(
        "SELECT processed_path, cover_path, original_path, title, artist FROM songs WHERE id = ?", {songId});
    if (!row) return notFound("song not found: " + row.error().message);
    if (!row->has_value()) return notFound("song not found: " + std::string(kNoRowsText));
    const db::Row& found = **row;
    return SongFiles{found.text(0), found.text(1), found.text(2), found.text(3), found.text(4)};
}

// The row goes together with the note of its kept source, so a deleted song
// never comes back from that source, not even after a crash in between.
Status deleteRow(db::Database& db, const std::string& songId, const SongFiles& song) {
    // Read before the transaction: a large source takes a while to digest.
    std::optional<DeletedSource> source =
        song.originalPath.empty() ? std::nullopt : describeSource(song.originalPath);
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    auto deleted = tx->exec("DELETE FROM songs WHERE id = ?", {songId});
    if (!deleted) return deleted.error();
    // The cascade already removes these links; the explicit delete also covers
    // databases whose song_artists table predates the foreign key.
    auto links = tx->exec("DELETE FROM song_artists WHERE song_id = ?", {songId});
    if (!links) {
        log::printf("DeleteSongByID: failed to delete song_artists for song {}: {}", songId,
                    links.error().message);
    }
    if (source) {
        if (Status kept = rememberDeletedSource(*tx, *source, song.title, song.artist); !kept) return kept;
    }
    return tx->commit();
}

// Whether a song row other than the deleted one still names the cover, in
// any form of its path: older rows may hold "./processed/..." where newer
// ones hold "processed/...". The rows that contain the file's name are read
// and compared cleaned.
bool coverStillUsed(db::Database& db, const std::string& coverPath) {
    std::string name = cleanPath(coverPath);
    name = name.substr(name.rfind('/') + 1);
    auto rows = db.query("SELECT DISTINCT cover_path FROM songs WHERE instr(cover_path, ?) > 0", {name});
    if (!rows) {
        // Keeping a cover by mistake costs a file; removing a used one breaks an album.
        log::printf("DeleteSongByID: failed to check other users of cover {}: {}", coverPath,
                    rows.error().message);
        return true;
    }
    for (const auto& row : rows->rows) {
        if (samePath(row.text(0), coverPath)) return true;
    }
    return false;
}

void removeFile(const std::string& path, std::string_view what) {
    if (std::remove(path.c_str()) != 0) {
        log::printf("DeleteSongByID: failed to delete {} {}: {}", what, path,
                    support::pathError("remove", path, errno).message);
    }
}

}  // namespace

Status deleteSongByID(db::Database& db, const std::string& songId, DeleteFiles files) {
    auto song = readSongFiles(db, songId);
    if (!song) return song.error();

    if (Status deleted = deleteRow(db, songId, *song); !deleted) return deleted.error().wrap("delete song: ");

    if (files == DeleteFiles::Remove) {
        if (!song->processedPath.empty()) removeFile(song->processedPath, "file");
        if (!song->coverPath.empty() && !coverStillUsed(db, song->coverPath))
            removeFile(song->coverPath, "cover");
    }
    return {};
}

}  // namespace auralcrate::library
