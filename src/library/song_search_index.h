// Whether the songs' full-text index (db/song_search_index.h) holds every
// song, and the filling of an index that an older database got empty. The
// search uses the index only once it is complete; until then it runs its
// statements over the whole table, so a search never misses a song.
#pragma once

#include <atomic>
#include <cstdint>

#include "db/database.h"
#include "support/result.h"

namespace auralcrate::library {

// Songs indexed per transaction while filling: each batch holds the one
// connection for a few milliseconds, so requests keep being answered.
inline constexpr std::int64_t kSearchIndexBatch = 2000;

class SongSearchIndex {
public:
    explicit SongSearchIndex(db::Database& db) : db_(db) {}

    bool ready() const { return ready_.load(std::memory_order_acquire); }

    // Compares the index with the songs once; ready when it holds exactly
    // their texts under their row ids. (Row ids of a table without an integer
    // key can change when the file is vacuumed by another program.)
    Status check();

    // Indexes the songs the index lacks, a batch per transaction, then checks
    // again. The triggers index every song written meanwhile, so one walk up
    // to the largest row id seen at the start is enough. An index with
    // entries that match no song is emptied first. Returns early, not ready,
    // once stop() was called.
    Status fill();

    void stop() { stopping_.store(true, std::memory_order_release); }

private:
    db::Database& db_;
    std::atomic<bool> ready_{false};
    // Whether every entry matches its song (so only missing ones need adding).
    bool entriesMatch_ = false;
    std::atomic<bool> stopping_{false};
};

}  // namespace auralcrate::library
