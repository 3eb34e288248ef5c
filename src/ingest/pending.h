// Files that the ingest pass parked in the unprocessable directory because
// their title or artist was missing, and the administrator's ways to resolve them.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "db/database.h"
#include "library/song_store.h"
#include "media/normalization_settings.h"
#include "support/result.h"

namespace auralcrate::ingest {

// One pending row as the administration console shows it.
struct PendingFile {
    std::string id;
    std::string filePath;  // the file's current path in the unprocessable directory
    std::string filename;  // the last element of filePath
    std::string suggestedTitle;
    std::string suggestedArtist;
    std::string suggestedAlbum;
    std::string error;
};

// The row's JSON object, keys in the console's order.
nlohmann::ordered_json toJson(const PendingFile& file);

// What the ingest pass records for a parked file.
struct PendingRecord {
    std::string filePath;
    std::string suggestedTitle;
    std::string suggestedArtist;
    std::string suggestedAlbum;
    std::string error;
};

// Inserts the row for a parked file (a new id, created_at now). A stale row for
// the same path, whose file had vanished, is replaced.
Status recordPendingFile(db::Executor& db, const PendingRecord& record);

// Every row, newest first, NULL texts read as "". No rows gives an empty list,
// which the console receives as null.
Result<std::vector<PendingFile>> getPendingFiles(db::Executor& db);

// Deletes the rows whose file no longer exists (only a definite "does not
// exist" counts; a file that cannot be inspected keeps its row).
Status cleanupMissingPendingFiles(db::Executor& db);

// Deletes the row, then its file; a failed removal is reported although the row
// is already gone.
Status deletePendingFile(db::Executor& db, const std::string& id);

// The settings an import of a pending file needs.
struct ReprocessOptions {
    std::string processedDir;
    int opusKbps = 128;  // outside 32..512 counts as 128
    bool deleteAfterImport = false;
    media::NormalizationSettings normalization;  // accepted for symmetry with the pass; no effect
    library::InsertRetry retry;
};

// Imports the pending file with the administrator's title, artist and album:
// always transcodes it (an Opus file too), makes no duplicate test and asks no
// service; the song's loudness stays unmeasured. The pending row is deleted
// afterwards, and the file too when deleteAfterImport is on. A blank title or
// artist is refused with "title and artist are required".
Status reprocessWithMetadata(db::Database& db, const std::string& pendingId, const std::string& title,
                             const std::string& artist, const std::string& album,
                             const ReprocessOptions& options);

}  // namespace auralcrate::ingest
