/*
 * Manages the pending_metadata rows, which tie an id to a parked file's path, and turns such a
 * file into a song. Callers name a pending file by id only, so deleting and importing both begin
 * by looking up its path. An import first builds the Opus audio under a temporary name in the
 * library folder, then notes the output as unfinished, renames it and stores the song in one
 * transaction that also ends the pending row. A failure before the commit therefore leaves the row
 * and the source for another try.
 */
#include "ingest/pending.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ingest/covers.h"
#include "ingest/filename_guess.h"
#include "ingest/output_names.h"
#include "ingest/settings.h"
#include "ingest/song_record.h"
#include "ingest/unfinished_imports.h"
#include "library/artists.h"
#include "library/no_rows.h"
#include "library/stored_path.h"
#include "media/audio.h"
#include "media/opus_duration.h"
#include "support/clock.h"
#include "support/file_operations.h"
#include "support/log.h"
#include "support/unicode_text.h"
#include "uuidgen/uuid.h"

namespace auralcrate::ingest {
namespace {

// The file_path of a pending row; kind NotFound when there is no such row.
Result<std::string> pendingFilePath(db::Executor& db, const std::string& id) {
    // There are two layers here: the outer result is a failed query, the empty optional inside it
    // an id without a row. Only the second is turned into NotFound here.
    auto row = db.queryRow("SELECT file_path FROM pending_metadata WHERE id = ?", {id});
    if (!row) return row.error();
    if (!row->has_value()) return notFound(std::string(library::kNoRowsText));
    return (*row)->text(0);
}

}  // namespace

nlohmann::ordered_json toJson(const PendingFile& file) {
    return {{"id", file.id},
            {"original_path", file.filePath},
            {"filename", file.filename},
            {"detected_title", file.suggestedTitle},
            {"detected_artist", file.suggestedArtist},
            {"detected_album", file.suggestedAlbum},
            {"error", file.error}};
}

// The id is new on each call, so a replacement can only come from a clash on another column, the
// path. An id the console still holds for the replaced row then finds nothing.
Status recordPendingFile(db::Executor& db, const PendingRecord& record) {
    auto inserted = db.exec(
        "INSERT OR REPLACE INTO pending_metadata (id, file_path, suggested_title, suggested_artist, "
        "suggested_album, error, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {uuidgen::generateUUID(), record.filePath, record.suggestedTitle, record.suggestedArtist,
         record.suggestedAlbum, record.error, unixNow()});
    if (!inserted) return inserted.error();
    return {};
}

Result<std::vector<PendingFile>> getPendingFiles(db::Executor& db) {
    auto rows = db.query(
        "SELECT id, file_path, suggested_title, suggested_artist, suggested_album, error "
        "FROM pending_metadata ORDER BY created_at DESC");
    if (!rows) return rows.error();
    std::vector<PendingFile> files;
    files.reserve(rows->rows.size());
    for (const auto& row : rows->rows) {
        PendingFile file;
        file.id = row.text(0);
        file.filePath = row.text(1);
        file.filename = baseName(file.filePath);
        file.suggestedTitle = row.text(2);
        file.suggestedArtist = row.text(3);
        file.suggestedAlbum = row.text(4);
        file.error = row.text(5);
        files.push_back(std::move(file));
    }
    return files;
}

Status cleanupMissingPendingFiles(db::Executor& db) {
    auto rows = db.query("SELECT id, file_path FROM pending_metadata");
    if (!rows) return rows.error();

    std::vector<std::string> missing;
    for (const auto& row : rows->rows) {
        std::string path = row.text(1);
        struct stat st {};
        // errno is read only after stat has failed, which the || guarantees. stat follows symbolic
        // links, so a link whose target is gone counts as missing, while a permission error keeps
        // the row.
        if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) continue;
        missing.push_back(row.text(0));
        log::printf("CleanupMissingPendingFiles: marking {} for deletion (file not found)", baseName(path));
    }

    // The deletes are separate statements: one that fails is logged, its row stays for a later
    // call, and the others still run.
    for (const auto& id : missing) {
        if (auto deleted = db.exec("DELETE FROM pending_metadata WHERE id = ?", {id}); !deleted) {
            log::printf("CleanupMissingPendingFiles: failed to delete id {}: {}", id,
                        deleted.error().message);
        }
    }
    if (!missing.empty()) {
        log::printf("CleanupMissingPendingFiles: removed {} entries for missing files", missing.size());
    }
    return {};
}

Status deletePendingFile(db::Executor& db, const std::string& id) {
    // The path has to be read first, because the row deleted below is where it is kept.
    auto path = pendingFilePath(db, id);
    if (!path) return path.error();
    if (auto deleted = db.exec("DELETE FROM pending_metadata WHERE id = ?", {id}); !deleted) {
        return deleted.error();
    }
    if (::unlink(path->c_str()) != 0) return support::pathError("remove", *path, errno);
    return {};
}

namespace {

// Only opening the transaction and inserting the song row are retried. A failure in a later step
// returns at once, and the caller then removes the published file.
Status storePendingImport(db::Database& db, const library::InsertRetry& retry, library::SongRow& row,
                          const std::vector<std::string>& names, const std::string& pendingId) {
    auto tx = beginWithSongRow(db, retry, row, library::insertPendingImportSong);
    if (!tx) return tx.error().wrap("db insert: ");
    if (!names.empty()) {
        if (Status linked = library::linkSongToArtists(*tx, row.id, names); !linked)
            return linked.error().wrap("link artists: ");
    }
    if (auto deleted = tx->exec("DELETE FROM pending_metadata WHERE id = ?", {pendingId}); !deleted) {
        return deleted.error().wrap("delete pending: ");
    }
    if (Status finished = finishUnfinishedImport(*tx, row.processedPath); !finished)
        return finished.error().wrap("db insert: ");
    if (Status committed = tx->commit(); !committed) return committed.error().wrap("db insert: ");
    return {};
}

}  // namespace

Status reprocessWithMetadata(db::Database& db, const std::string& pendingId, const std::string& title,
                             const std::string& artist, const std::string& album,
                             const ReprocessOptions& options) {
    // Trimming serves this test only: a title such as " Intro " passes and goes into the song row
    // with its spaces.
    if (text::trimSpace(title).empty() || text::trimSpace(artist).empty()) {
        return invalid("title and artist are required");
    }
    auto source = pendingFilePath(db, pendingId);
    if (!source) return source.error().wrap("file not found: ");

    std::string folder = songFolder(options.processedDir, artist, album);
    if (Status made = support::makeDirectories(folder, kLibraryFolderMode); !made)
        return made.error().wrap("create output dir: ");

    // The cover is written into the song's folder, which is why the folder is made first. The call
    // reports no failure, so the import goes on with whatever path it returns.
    std::string cover = findAndProcessCover(parentFolder(*source), folder);

    NameClaims claims;
    // Rows written before paths were cleaned may hold "./..."; the digest is
    // taken from the one form either way.
    auto outputPath =
        chooseFreeName(folder, sanitize(title), ".opus", pathDigest8(library::cleanPath(*source)), claims);
    if (!outputPath) return outputPath.error().wrap("output name: ");
    // The temporary lies in the target folder so that publishing is a rename within one file
    // system, and it ends in ".opus" because the transcoder picks the container from the name.
    UnpublishedFile audio(temporarySibling(folder, ".opus"));
    // Out of range means the default, not the nearest limit: 16 and 600 both give 128, while 32
    // and 512 are kept.
    int kbps = options.opusKbps < kMinOpusKbps || options.opusKbps > kMaxOpusKbps ? kDefaultOpusKbps
                                                                                  : options.opusKbps;
    if (Status done = media::transcodeToOpus(*source, audio.path(), kbps, title, artist, album); !done) {
        return done.error().wrap("transcode: ");
    }
    auto duration = media::opusFileDuration(audio.path());
    if (!duration) return duration.error().wrap("duration: ");

    std::vector<std::string> names = library::parseArtists(artist);
    library::SongRow row;
    row.id = uuidgen::generateUUID();
    row.title = title;
    row.artist = artist;
    row.album = album;
    row.originalPath = *source;
    row.processedPath = *outputPath;
    row.coverPath = cover;
    row.duration = *duration;

    // Recorded before the rename: a process killed before the commit leaves
    // a file that the next start removes, while the pending file stays.
    if (Status noted = noteUnfinishedImport(db, *outputPath, ImportKind::Pending); !noted)
        return noted.error().wrap("place output: ");
    if (Status placed = audio.publishAs(*outputPath); !placed) {
        forgetUnfinishedImport(db, *outputPath);
        return placed.error().wrap("place output: ");
    }
    // The row, its album and artists and the end of the pending file are one
    // transaction: nothing of it stays when a step fails or the process dies.
    Status stored = storePendingImport(db, options.retry, row, names, pendingId);
    if (!stored) {
        ::unlink(outputPath->c_str());
        // The file goes before its record: a process killed between the two leaves a record
        // without a file, not a file without a record.
        forgetUnfinishedImport(db, *outputPath);
        return stored;
    }
    // This runs only after the commit, when the song no longer needs the source. A failure is just
    // logged, since the import stands.
    if (options.deleteAfterImport && ::unlink(source->c_str()) != 0) {
        log::printf("Pending: failed to delete {}: {}", *source,
                    support::pathError("remove", *source, errno).message);
    }
    return {};
}

}  // namespace auralcrate::ingest
