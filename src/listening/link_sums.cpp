/*
 * Spreads the sums per song over artists and top genres by streaming the link tables.
 * readOwnGenres must run first, as it marks the songs that have genres; readPrimaryArtists then
 * sums each artist's songs and keeps a second sum of the unmarked ones, which readArtistGenres
 * finally spreads over the artist's genres. The two take methods come last.
 */
#include "listening/link_sums.h"

namespace auralcrate::listening {
namespace {

std::vector<GroupTotals> values(std::unordered_map<std::string, GroupTotals>& byId) {
    // Moves the groups out, each with its id.
    std::vector<GroupTotals> groups;
    groups.reserve(byId.size());
    for (auto& [id, group] : byId) {
        group.id = id;
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace

Result<TopGenreMap> readTopGenreMapping(db::Executor& db) {
    auto rows = db.query("SELECT genre_id, top_genre_id FROM genre_top_map");
    if (!rows) return rows.error();
    TopGenreMap mapping;
    for (const db::Row& row : rows->rows) {
        // A genre may map onto several top genres, so the ids are collected in a list.
        if (row.size() == 2) mapping[row.text(0)].push_back(row.text(1));
    }
    return mapping;
}

LinkSums::LinkSums(const std::vector<GroupTotals>& songs) : songs_(songs), ownGenres_(songs.size(), false) {
    listened_.reserve(songs.size());
    // The stored position serves both songs_ and ownGenres_. If an id occurred twice, emplace
    // would keep the first.
    for (std::size_t i = 0; i < songs.size(); ++i) listened_.emplace(songs[i].id, i);
}

Status LinkSums::readOwnGenres(db::Executor& db, const TopGenreMap& mapping) {
    // Declared outside the callback so that its storage is reused from row to row.
    std::string genreId;
    return db.forEachRow("SELECT song_id, genre_id FROM song_genres", {}, [&](const db::RowView& row) {
        const GroupTotals* song = row.size() == 2 ? listenedSong(row.text(0)) : nullptr;
        if (song == nullptr) return;
        // The pointer difference is the song's position, valid because listenedSong returns a
        // pointer into songs_. The mark is set even when the genre has no mapping, so such a song
        // does not fall back to its artists' genres.
        ownGenres_[static_cast<std::size_t>(song - songs_.data())] = true;
        genreId.assign(row.text(1));
        countGenre(mapping, genreId, *song);
    });
}

Status LinkSums::readPrimaryArtists(db::Executor& db) {
    std::string artistId;
    return db.forEachRow("SELECT song_id, artist_id FROM song_artists WHERE is_primary = 1", {},
                         [&](const db::RowView& row) {
                             const GroupTotals* song = row.size() == 2 ? listenedSong(row.text(0)) : nullptr;
                             if (song == nullptr) return;
                             artistId.assign(row.text(1));
                             artists_[artistId].add(*song);
                             // A song with two primary artists goes into both sums, and so reaches
                             // the top genres through each of them.
                             if (!hasOwnGenres(*song)) genreSource_[artistId].add(*song);
                         });
}

Status LinkSums::readArtistGenres(db::Executor& db, const TopGenreMap& mapping) {
    std::string artistId, genreId;
    return db.forEachRow("SELECT artist_id, genre_id FROM artist_genres", {}, [&](const db::RowView& row) {
        if (row.size() != 2) return;
        artistId.assign(row.text(0));
        auto artist = genreSource_.find(artistId);
        // Skips artists without a listened song that lacks its own genres.
        if (artist == genreSource_.end()) return;
        genreId.assign(row.text(1));
        countGenre(mapping, genreId, artist->second);
    });
}

// Call once, after the reads: the groups are moved out, but their entries remain in the map.
std::vector<GroupTotals> LinkSums::takeArtists() {
    return values(artists_);
}

std::vector<GroupTotals> LinkSums::takeTopGenres() {
    return values(topGenres_);
}

const GroupTotals* LinkSums::listenedSong(std::string_view id) const {
    auto found = listened_.find(id);
    return found == listened_.end() ? nullptr : &songs_[found->second];
}

bool LinkSums::hasOwnGenres(const GroupTotals& song) const {
    return ownGenres_[static_cast<std::size_t>(&song - songs_.data())];
}

void LinkSums::countGenre(const TopGenreMap& mapping, const std::string& genreId,
                          const GroupTotals& listens) {
    auto tops = mapping.find(genreId);
    if (tops == mapping.end()) return;
    // Two genres that map onto the same top genre add the same listens to it twice.
    for (const std::string& top : tops->second) topGenres_[top].add(listens);
}

}  // namespace auralcrate::listening
