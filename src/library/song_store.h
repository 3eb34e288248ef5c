// Writing the songs rows of imported files.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::library {

// How often and how far apart a song row insert is tried.
struct InsertRetry {
    int attempts = 5;
    std::chrono::milliseconds pause{200};
};

// One imported song; blank texts are stored as '' (never NULL).
struct SongRow {
    std::string id;
    std::string title;
    std::string artist;
    std::string album;
    std::string albumId;
    std::string originalPath;
    std::string processedPath;
    std::string coverPath;
    std::string recordingMbid;
    std::string releaseMbid;
    std::int64_t duration = 0;
    double lufsIntegrated = 0;
    double lufsTruePeak = 0;
    std::int64_t normalizedAt = 0;
};

// The ingest pass's row: every column above, added_at now, status 'ready'.
// A row that pointed at the same processed path is replaced.
Status insertIngestedSong(db::Executor& db, const SongRow& row);

// The pending import's row: no MusicBrainz ids and no loudness (NULL), so the
// loudness job's "missing" mode picks the song up.
Status insertPendingImportSong(db::Executor& db, const SongRow& row);

}  // namespace auralcrate::library
