#include "ingest/duplicates.h"

#include <algorithm>
#include <string_view>

#include "library/artists.h"

namespace auralcrate::ingest {

namespace {

// What the pass mends on a song it found: its artist links (missing), its
// cover (missing) and whether its source must stay (damaged).
constexpr std::string_view kFoundColumns =
    "SELECT s.id, EXISTS (SELECT 1 FROM song_artists sa WHERE sa.song_id = s.id), "
    "s.duration <= 0 OR EXISTS (SELECT 1 FROM damaged_imports d WHERE d.song_id = s.id), "
    "COALESCE(s.cover_path, '') = '', COALESCE(s.processed_path, '') FROM songs s ";

enum class FoundBy { Key, Source };

void collect(const db::Rows& rows, FoundBy by, Duplicates& found) {
    for (const auto& row : rows.rows) {
        std::string id = row.text(0);
        // Only the song of this very source takes the images beside it: a song
        // of the same name may be another album's.
        if (by == FoundBy::Source && row.integer(3) != 0 && !row.text(4).empty())
            found.withoutCover.push_back({id, row.text(4)});
        if (std::find(found.songIds.begin(), found.songIds.end(), id) != found.songIds.end()) continue;
        if (by == FoundBy::Key && row.integer(1) == 0) found.withoutArtists.push_back(id);
        if (row.integer(2) != 0) found.keepSource = true;
        found.songIds.push_back(std::move(id));
    }
}

}  // namespace

Duplicates findDuplicates(db::Executor& db, const std::string& artist, const std::string& title,
                          const std::string& sourcePath) {
    Duplicates found;
    // Written exactly as the expression index on ready songs is, so the look-up
    // reads only the matching songs instead of every ready one.
    auto byKey = db.query(std::string(kFoundColumns) +
                              "WHERE s.status = 'ready' AND LOWER(TRIM(s.artist)) = LOWER(TRIM(?)) "
                              "AND LOWER(TRIM(s.title)) = LOWER(TRIM(?))",
                          {artist, title});
    if (byKey) collect(*byKey, FoundBy::Key, found);
    if (sourcePath.empty()) return found;
    // A kept source stays a song's source whatever was edited on the song
    // since, and its old tags may no longer match the song's; its artist text
    // is no repair for the song either. Rows from before paths were cleaned
    // hold "./" before a relative path.
    std::string uncleaned = sourcePath.front() == '/' ? sourcePath : "./" + sourcePath;
    auto bySource =
        db.query(std::string(kFoundColumns) + "WHERE s.original_path IN (?, ?)", {sourcePath, uncleaned});
    if (bySource) collect(*bySource, FoundBy::Source, found);
    return found;
}

Status repairArtistLinks(db::Database& db, const std::vector<std::string>& songIds,
                         const std::string& artistText) {
    std::vector<std::string> names = library::parseArtists(artistText);
    if (songIds.empty() || names.empty()) return {};
    auto tx = db.begin(db::Database::Mode::Immediate);
    if (!tx) return tx.error();
    for (const auto& id : songIds) {
        // Another file of the pass may have repaired it meanwhile.
        auto linked = tx->queryRow("SELECT COUNT(*) FROM song_artists WHERE song_id = ?", {id});
        if (!linked) return linked.error();
        if (linked->has_value() && (*linked)->integer(0) > 0) continue;
        if (Status made = library::linkSongToArtists(*tx, id, names); !made) return made;
    }
    return tx->commit();
}

}  // namespace auralcrate::ingest
