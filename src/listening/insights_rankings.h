// The most played and most skipped songs, artists and top genres of a user's
// listens, ranked from the listens' sums per song (listen_sums.h) and the
// link tables, so that the listens are read once for all six rankings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "listening/listen_sums.h"
#include "support/result.h"

namespace auralcrate::listening {

// One group of listens: a song, an artist or a top genre.
struct ListenGroup {
    std::string id;         // the song id, the artist id, or the top genre's slug
    std::string name;       // the song title, the artist name, the top genre's name
    std::string artist;     // songs only
    std::string album;      // songs only
    std::string coverPath;  // songs only
    std::int64_t plays = 0;
    std::int64_t skips = 0;
    std::int64_t lastPlayed = 0;
};

inline constexpr std::int64_t kInsightRanking = 15;

// At most kInsightRanking groups each. Most played: by plays, then the
// latest play, both descending. Most skipped: groups of at least two
// listens, by skips over plays (as a real number), then plays, both
// descending. Remaining ties go by the group's id in ascending binary order
// (for top genres the top genre's id, not its slug).
struct Rankings {
    std::vector<ListenGroup> mostPlayed;
    std::vector<ListenGroup> mostSkipped;
};

// Songs whose row exists, of any status.
Result<Rankings> rankSongs(db::Executor& db, const std::vector<GroupTotals>& songs);

// Artists count a song's listens through its primary artist links (a song
// with two counts for both); existing artists only. A song's top genres come
// from its own genre links, or, when it has none, from its primary artists'
// genres; each genre link counts once per top genre it maps onto. The two
// fail apart, except that a failed read of the artist links fails both.
struct LinkRankings {
    Result<Rankings> artists;
    Result<Rankings> topGenres;
};
LinkRankings rankArtistsAndGenres(db::Executor& db, const std::vector<GroupTotals>& songs);

}  // namespace auralcrate::listening
