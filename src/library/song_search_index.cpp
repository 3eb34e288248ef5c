#include "library/song_search_index.h"

namespace auralcrate::library {
namespace {

// Whether every song has its entry, and whether every entry is its song's.
constexpr std::string_view kCompare =
    "SELECT NOT EXISTS (SELECT 1 FROM songs s WHERE NOT EXISTS (SELECT 1 FROM song_search f "
    "WHERE f.rowid = s.rowid AND f.title IS s.title AND f.artist IS s.artist AND f.album IS s.album)), "
    "NOT EXISTS (SELECT 1 FROM song_search f WHERE NOT EXISTS (SELECT 1 FROM songs s "
    "WHERE s.rowid = f.rowid AND s.title IS f.title AND s.artist IS f.artist AND s.album IS f.album))";

// The row id that ends the batch of songs after a row id (row ids may have gaps).
constexpr std::string_view kBatchEnd =
    "SELECT COALESCE(MAX(rowid), 0) FROM (SELECT rowid FROM songs WHERE rowid > ? ORDER BY rowid LIMIT ?)";

// A song indexed by a trigger since the walk began is skipped, not indexed twice.
constexpr std::string_view kIndexRange =
    "INSERT INTO song_search (rowid, title, artist, album) "
    "SELECT rowid, title, artist, album FROM songs WHERE rowid > ? AND rowid <= ? "
    "AND NOT EXISTS (SELECT 1 FROM song_search WHERE song_search.rowid = songs.rowid)";

}  // namespace

Status SongSearchIndex::check() {
    auto compared = db_.queryRow(kCompare);
    if (!compared) return Error("search index check: " + compared.error().message);
    const bool songsIndexed = *compared && (*compared)->integer(0) == 1;
    entriesMatch_ = *compared && (*compared)->integer(1) == 1;
    ready_.store(songsIndexed && entriesMatch_, std::memory_order_release);
    return {};
}

Status SongSearchIndex::fill() {
    if (!entriesMatch_) {
        if (auto r = db_.exec("DELETE FROM song_search"); !r)
            return Error("search index reset: " + r.error().message);
    }
    auto last = db_.queryRow("SELECT COALESCE(MAX(rowid), 0) FROM songs");
    if (!last) return Error("search index fill: " + last.error().message);
    const std::int64_t lastRowId = *last ? (*last)->integer(0) : 0;
    for (std::int64_t from = 0; from < lastRowId;) {
        if (stopping_.load(std::memory_order_acquire)) return {};
        auto upTo = db_.queryRow(kBatchEnd, {from, kSearchIndexBatch});
        if (!upTo) return Error("search index fill: " + upTo.error().message);
        const std::int64_t to = *upTo ? (*upTo)->integer(0) : lastRowId;
        if (to <= from) break;
        if (auto r = db_.exec(kIndexRange, {from, to}); !r)
            return Error("search index fill: " + r.error().message);
        from = to;
    }
    return check();
}

}  // namespace auralcrate::library
