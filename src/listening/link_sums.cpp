#include "listening/link_sums.h"

#include <variant>

namespace auralcrate::listening {
namespace {

const std::string& textAt(const db::Row& row, std::size_t i, std::string& scratch) {
    if (const auto* text = std::get_if<std::string>(&row.value(i))) return *text;
    scratch = row.text(i);
    return scratch;
}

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
        if (row.size() == 2) mapping[row.text(0)].push_back(row.text(1));
    }
    return mapping;
}

LinkSums::LinkSums(const std::vector<GroupTotals>& songs) : songs_(songs), ownGenres_(songs.size(), false) {
    listened_.reserve(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) listened_.emplace(songs[i].id, i);
}

Status LinkSums::readOwnGenres(db::Executor& db, const TopGenreMap& mapping) {
    auto rows = db.query("SELECT song_id, genre_id FROM song_genres");
    if (!rows) return rows.error();
    std::string songScratch, genreScratch;
    for (const db::Row& row : rows->rows) {
        const GroupTotals* song = row.size() == 2 ? listenedSong(textAt(row, 0, songScratch)) : nullptr;
        if (song == nullptr) continue;
        ownGenres_[static_cast<std::size_t>(song - songs_.data())] = true;
        countGenre(mapping, textAt(row, 1, genreScratch), *song);
    }
    return {};
}

Status LinkSums::readPrimaryArtists(db::Executor& db) {
    auto rows = db.query("SELECT song_id, artist_id FROM song_artists WHERE is_primary = 1");
    if (!rows) return rows.error();
    std::string songScratch, artistScratch;
    for (const db::Row& row : rows->rows) {
        const GroupTotals* song = row.size() == 2 ? listenedSong(textAt(row, 0, songScratch)) : nullptr;
        if (song == nullptr) continue;
        const std::string& artistId = textAt(row, 1, artistScratch);
        artists_[artistId].add(*song);
        if (!hasOwnGenres(*song)) genreSource_[artistId].add(*song);
    }
    return {};
}

Status LinkSums::readArtistGenres(db::Executor& db, const TopGenreMap& mapping) {
    auto rows = db.query("SELECT artist_id, genre_id FROM artist_genres");
    if (!rows) return rows.error();
    std::string artistScratch, genreScratch;
    for (const db::Row& row : rows->rows) {
        if (row.size() != 2) continue;
        auto artist = genreSource_.find(textAt(row, 0, artistScratch));
        if (artist != genreSource_.end()) countGenre(mapping, textAt(row, 1, genreScratch), artist->second);
    }
    return {};
}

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
    for (const std::string& top : tops->second) topGenres_[top].add(listens);
}

}  // namespace auralcrate::listening
