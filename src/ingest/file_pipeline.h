// One file of an ingest pass: from a dropped audio file to a stored song (or a
// pending file, or a skipped duplicate).
#pragma once

#include <functional>
#include <string>

#include "db/database.h"
#include "ingest/duplicate_claims.h"
#include "ingest/output_names.h"
#include "library/song_store.h"
#include "media/normalization_settings.h"
#include "metadata/coverartarchive/client.h"
#include "metadata/musicbrainz/client.h"
#include "metadata/spotify/client.h"
#include "support/result.h"

namespace auralcrate::ingest {

// The settings a file needs, copied from the pass's settings.
struct FileOptions {
    std::string processedDir;
    std::string unprocessableDir;
    int opusKbps = 128;
    bool reconvertOpus = false;
    bool deleteAfterImport = false;
    media::NormalizationSettings normalization;
    std::function<void(const std::string& sourcePath)> afterDuplicateCheck;  // a test seam
    std::function<void(const std::string& sourcePath)> afterPublish;         // a test seam
};

// The pass's service clients; each may be absent.
struct FileClients {
    const metadata::spotify::Client* spotify = nullptr;
    const metadata::musicbrainz::Client* musicBrainz = nullptr;
    const metadata::coverartarchive::Client* coverArt = nullptr;
};

// What every file of one pass shares.
struct FileContext {
    db::Database& db;
    const FileOptions& options;
    const FileClients& clients;
    NameClaims& claims;                 // output and pending names handed out in this pass
    DuplicateKeyClaims& duplicateKeys;  // keys of the files being imported now
    library::InsertRetry retry;
};

// Imports one file. Success means imported or skipped as a duplicate; a file
// without title or artist is parked in the unprocessable directory and fails
// with "Missing required metadata: ...". The processed file is written under a
// temporary name and put in place before its song row is inserted, and the
// source is removed (when asked to) only after the row is stored, so a process
// killed at any moment loses no source file and leaves no row without its file.
Status processFile(FileContext& context, const std::string& sourcePath);

}  // namespace auralcrate::ingest
