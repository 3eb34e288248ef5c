#include "library/delete_song.h"

#include <cerrno>
#include <cstdio>

#include "library/no_rows.h"
#include "library/stored_path.h"
#include "support/file_operations.h"
#include "support/log.h"

namespace auralcrate::library {
namespace {

struct SongFiles {
    std::string processedPath;
    std::string coverPath;
};

Result<SongFiles> readSongFiles(db::Database& db, const std::string& songId) {
    auto row = db.queryRow("SELECT processed_path, cover_path FROM songs WHERE id = ?", {songId});
    if (!row) return notFound("song not found: " + row.error().message);
    if (!row->has_value()) return notFound("song not found: " + std::string(kNoRowsText));
    return SongFiles{(*row)->text(0), (*row)->text(1)};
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

    auto deleted = db.exec("DELETE FROM songs WHERE id = ?", {songId});
    if (!deleted) return deleted.error().wrap("delete song: ");

    // The cascade already removes these links; the explicit delete also covers
    // databases whose song_artists table predates the foreign key.
    auto links = db.exec("DELETE FROM song_artists WHERE song_id = ?", {songId});
    if (!links) {
        log::printf("DeleteSongByID: failed to delete song_artists for song {}: {}", songId,
                    links.error().message);
    }

    if (files == DeleteFiles::Remove) {
        if (!song->processedPath.empty()) removeFile(song->processedPath, "file");
        if (!song->coverPath.empty() && !coverStillUsed(db, song->coverPath))
            removeFile(song->coverPath, "cover");
    }
    return {};
}

}  // namespace auralcrate::library
