// A user's listens carried from songs over the link tables: the sums per
// primary artist, and per top genre through each song's own genres or, for a
// song without any, its primary artists' genres. Each link table is read
// whole once; the mapping onto top genres is small and applied here rather
// than joined per link.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "listening/listen_sums.h"
#include "support/result.h"

namespace auralcrate::listening {

// Each genre's top genres, one entry per mapping link.
using TopGenreMap = std::unordered_map<std::string, std::vector<std::string>>;
Result<TopGenreMap> readTopGenreMapping(db::Executor& db);

class LinkSums {
public:
    // The sums of the listened songs; they must outlive this.
    explicit LinkSums(const std::vector<GroupTotals>& songs);

    // A song's own genre links, mapped or not: a song with any counts with
    // none of its artists' genres. Read before the artists.
    Status readOwnGenres(db::Executor& db, const TopGenreMap& mapping);
    // The primary artists' sums, and the same sums of the songs without own
    // genres, whose genres come from these artists.
    Status readPrimaryArtists(db::Executor& db);
    // The artists' genres, for the songs without own genres.
    Status readArtistGenres(db::Executor& db, const TopGenreMap& mapping);

    // The groups found, in no order; each call hands them over once.
    std::vector<GroupTotals> takeArtists();
    std::vector<GroupTotals> takeTopGenres();

private:
    const GroupTotals* listenedSong(std::string_view id) const;
    bool hasOwnGenres(const GroupTotals& song) const;
    void countGenre(const TopGenreMap& mapping, const std::string& genreId, const GroupTotals& listens);

    const std::vector<GroupTotals>& songs_;
    std::unordered_map<std::string_view, std::size_t> listened_;
    std::vector<bool> ownGenres_;
    std::unordered_map<std::string, GroupTotals> artists_;      // per artist id
    std::unordered_map<std::string, GroupTotals> genreSource_;  // per artist id, songs without own genres
    std::unordered_map<std::string, GroupTotals> topGenres_;    // per top genre id
};

}  // namespace auralcrate::listening
