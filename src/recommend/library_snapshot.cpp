#include "recommend/library_snapshot.h"

#include <algorithm>
#include <mutex>

#include "db/library_version.h"

namespace auralcrate::recommend {
namespace {

// Songs without any genre, of their own or of a linked artist (any
// position), are never recommended. Columns: id, title, artist, added_at.
constexpr std::string_view kCandidateSongs =
    "SELECT s.id, s.title, s.artist, s.added_at FROM songs s WHERE s.status = 'ready' "
    "AND (EXISTS (SELECT 1 FROM song_genres sg WHERE sg.song_id = s.id) "
    "OR EXISTS (SELECT 1 FROM song_artists sa JOIN artist_genres ag ON ag.artist_id = sa.artist_id "
    "WHERE sa.song_id = s.id))";
constexpr std::string_view kPrimaryLinks = "SELECT song_id, artist_id FROM song_artists WHERE is_primary = 1";
constexpr std::string_view kSongGenres =
    "SELECT sg.song_id, m.top_genre_id FROM song_genres sg LEFT JOIN genre_top_map m ON m.genre_id = "
    "sg.genre_id";
constexpr std::string_view kArtistGenres =
    "SELECT ag.artist_id, m.top_genre_id FROM artist_genres ag JOIN genre_top_map m ON m.genre_id = "
    "ag.genre_id";

const std::vector<TopGenreIndex> kNoGenres;

// The snapshot kept beside a connection.
struct KeptLibrary {
    // Held while a snapshot is read, so that computations that find the
    // library changed at the same time read it once.
    std::mutex mutex;
    db::LibraryVersion version;
    std::shared_ptr<const LibrarySnapshot> snapshot;  // null: none kept
};

}  // namespace

void LibrarySnapshot::GenrePaths::add(TopGenreIndex id) {
    all.push_back(id);
    if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(id);
}

Result<LibrarySnapshot> LibrarySnapshot::load(db::Executor& db) {
    LibrarySnapshot library;
    // Room for every song up front: growing the numbering rehashes it.
    if (auto songs = db.queryRow("SELECT count(*) FROM songs"); songs && songs->has_value()) {
        const auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, (*songs)->integer(0)));
        library.songIndex_.reserve(count);
        library.songs_.reserve(count);
        library.candidates_.reserve(count);
    }
    // A read that fails part-way leaves nothing of its part, as if it had
    // failed at once.
    if (!db.forEachRow(kPrimaryLinks, {},
                       [&](const db::RowView& row) { library.addPrimaryLink(row.text(0), row.text(1)); })) {
        for (SongEntry& song : library.songs_) song.primaries.clear();
        library.complete = false;
    }
    if (!db.forEachRow(kSongGenres, {}, [&](const db::RowView& row) {
            const std::string_view top = row.text(1);
            library.addSongGenre(row.text(0), row.isNull(1) ? nullptr : &top);
        })) {
        for (SongEntry& song : library.songs_) {
            song.hasOwnGenres = false;
            song.ownGenres = {};
        }
        library.complete = false;
    }
    if (!db.forEachRow(kArtistGenres, {},
                       [&](const db::RowView& row) { library.addArtistGenre(row.text(0), row.text(1)); })) {
        for (GenrePaths& paths : library.artistGenres_) paths = {};
        library.complete = false;
    }
    const Status songs = db.forEachRow(kCandidateSongs, {}, [&](const db::RowView& row) {
        if (!row.isNull(0)) library.addCandidate(row.text(0), row.text(1), row.text(2), row.integer(3));
    });
    if (!songs) return songs.error();
    return library;
}

SongIndex LibrarySnapshot::songOf(std::string_view songId) {
    if (auto found = songIndex_.find(songId); found != songIndex_.end()) return found->second;
    const auto index = static_cast<SongIndex>(songs_.size());
    auto inserted = songIndex_.emplace(std::string(songId), index).first;
    songs_.push_back(SongEntry{&inserted->first, {}, false, {}});
    return index;
}

ArtistIndex LibrarySnapshot::artistOf(std::string_view artistId) {
    if (auto found = artistIndex_.find(artistId); found != artistIndex_.end()) return found->second;
    const auto index = static_cast<ArtistIndex>(artistIds_.size());
    artistIds_.push_back(&artistIndex_.emplace(std::string(artistId), index).first->first);
    artistGenres_.emplace_back();
    return index;
}

TopGenreIndex LibrarySnapshot::topGenreOf(std::string_view topGenreId) {
    if (auto found = topGenreIndex_.find(topGenreId); found != topGenreIndex_.end()) return found->second;
    const auto index = static_cast<TopGenreIndex>(topGenreIds_.size());
    topGenreIds_.push_back(&topGenreIndex_.emplace(std::string(topGenreId), index).first->first);
    return index;
}

void LibrarySnapshot::addPrimaryLink(std::string_view songId, std::string_view artistId) {
    const ArtistIndex artist = artistOf(artistId);
    songs_[songOf(songId)].primaries.push_back(artist);
}

void LibrarySnapshot::addSongGenre(std::string_view songId, const std::string_view* topGenreId) {
    const SongIndex song = songOf(songId);
    songs_[song].hasOwnGenres = true;
    if (topGenreId != nullptr) {
        const TopGenreIndex top = topGenreOf(*topGenreId);
        songs_[song].ownGenres.add(top);
    }
}

void LibrarySnapshot::addArtistGenre(std::string_view artistId, std::string_view topGenreId) {
    const ArtistIndex artist = artistOf(artistId);
    const TopGenreIndex top = topGenreOf(topGenreId);
    artistGenres_[artist].add(top);
}

void LibrarySnapshot::addCandidate(std::string_view songId, std::string_view title, std::string_view artist,
                                   std::int64_t addedAt) {
    candidates_.push_back({songOf(songId), std::string(title), std::string(artist), addedAt});
}

std::optional<SongIndex> LibrarySnapshot::findSong(std::string_view songId) const {
    if (auto found = songIndex_.find(songId); found != songIndex_.end()) return found->second;
    return std::nullopt;
}

std::optional<ArtistIndex> LibrarySnapshot::findArtist(std::string_view artistId) const {
    if (auto found = artistIndex_.find(artistId); found != artistIndex_.end()) return found->second;
    return std::nullopt;
}

const std::vector<TopGenreIndex>& LibrarySnapshot::songTopGenres(SongIndex song,
                                                                 std::optional<ArtistIndex> artist) const {
    const SongEntry& entry = songs_[song];
    if (entry.hasOwnGenres && !entry.ownGenres.distinct.empty()) return entry.ownGenres.distinct;
    if (!artist) return kNoGenres;
    return artistGenres_[*artist].distinct;
}

Result<std::shared_ptr<const LibrarySnapshot>> currentLibrary(db::Database& db) {
    KeptLibrary& kept = db.kept<KeptLibrary>();
    std::lock_guard lock(kept.mutex);
    // The version is read before the rows: a change committed in between
    // makes the kept rows newer than their version, never older, and the
    // next computation reads them again.
    const std::optional<db::LibraryVersion> version = db::readLibraryVersion(db);
    if (version && kept.snapshot && kept.version == *version) return kept.snapshot;
    // The old rows are let go first: unless a computation still uses them,
    // the old and the new are not both held.
    kept.snapshot = nullptr;
    auto loaded = LibrarySnapshot::load(db);
    if (!loaded) return loaded.error();
    auto snapshot = std::make_shared<const LibrarySnapshot>(std::move(*loaded));
    kept.snapshot = version && snapshot->complete ? snapshot : nullptr;
    if (version) kept.version = *version;
    return snapshot;
}

}  // namespace auralcrate::recommend
