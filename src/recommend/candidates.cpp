/*
 * Builds the feature rows that scoring works on. getSongContexts numbers the user's hints and
 * listens by the library's indexes, derives the affinity tables from the listens, and then walks
 * the candidates, filling one row per primary artist link. Hints and listens are read before that
 * walk, so a row takes them by index instead of querying for them.
 */
#include "recommend/candidates.h"

#include <algorithm>
#include <optional>

#include "recommend/affinity.h"
#include "recommend/hints.h"
#include "recommend/listen_totals.h"

namespace auralcrate::recommend {
namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kNeutralGenreMatch = 0.5;

// The share of the context's top genres that the candidate has; neutral when
// either side has none.
double genreMatch(const std::vector<TopGenreIndex>& contextGenres,
                  const std::vector<TopGenreIndex>& songGenres) {
    if (contextGenres.empty() || songGenres.empty()) return kNeutralGenreMatch;
    const auto shared = std::count_if(contextGenres.begin(), contextGenres.end(), [&](TopGenreIndex id) {
        return std::find(songGenres.begin(), songGenres.end(), id) != songGenres.end();
    });
    // With context genres {1, 2, 3, 4} and song genres {2, 4, 9}, two of four are shared and the
    // result is 0.5; the song's extra genre costs nothing.
    return static_cast<double>(shared) / static_cast<double>(contextGenres.size());
}

// A primary artist link counts as none when its artist id is empty.
std::optional<ArtistIndex> linkedArtist(const LibrarySnapshot& library, ArtistIndex artist) {
    if (library.artistId(artist).empty()) return std::nullopt;
    return artist;
}

// The hints by song and artist index; 0 for none.
struct NumberedHints {
    std::vector<double> song;
    std::vector<double> artist;
};

NumberedHints numberHints(const HintSnapshot& hints, const LibrarySnapshot& library) {
    NumberedHints numbered{std::vector<double>(library.songCount(), 0.0),
                           std::vector<double>(library.artistCount(), 0.0)};
    for (const auto& [id, weight] : hints.song) {
        // A hint for a song the library does not know is dropped, since it has no index.
        if (auto song = library.findSong(id)) numbered.song[*song] = weight;
    }
    for (const auto& [id, weight] : hints.artist) {
        if (auto artist = library.findArtist(id)) numbered.artist[*artist] = weight;
    }
    return numbered;
}

std::vector<TopGenreIndex> contextTopGenres(const LibrarySnapshot& library,
                                            const std::string& contextSongId) {
    if (contextSongId.empty()) return {};
    const std::optional<SongIndex> song = library.findSong(contextSongId);
    if (!song) return {};
    // The first primary artist alone stands for the context song, unlike a candidate, which gets a
    // row for each.
    const auto& primaries = library.primaryArtists(*song);
    return library.songTopGenres(*song,
                                 primaries.empty() ? std::nullopt : linkedArtist(library, primaries.front()));
}

}  // namespace

std::int64_t countedSince(std::int64_t recResetAt, std::int64_t windowDays, std::int64_t now) {
    std::int64_t since = recResetAt;
    if (windowDays > 0) {
        // With now 1000000 and 7 days the window starts at 395200: a reset at 100000 is moved up
        // to it, one at 500000 stays.
        const std::int64_t windowStart = now - windowDays * static_cast<std::int64_t>(kSecondsPerDay);
        if (since < windowStart) since = windowStart;
    }
    return since;
}

Result<std::vector<SongContext>> getSongContexts(db::Executor& db, const LibrarySnapshot& library,
                                                 const CandidateQuery& query) {
    const NumberedHints hints = numberHints(loadUserHints(db, query.userId), library);
    const std::vector<TopGenreIndex> contextGenres = contextTopGenres(library, query.contextSongId);

    const ListenWindow window{query.now, countedSince(query.recResetAt, query.windowDays, query.now),
                              query.decayDays};
    // The play counts belong to the candidates: a failed read of the listens
    // fails the computation like a failed read of the songs.
    auto totals = loadListenTotals(db, query.userId, query.mode, window);
    if (!totals) return totals.error();
    // listened points into totals, so totals must stay alive until the last row is built.
    const ListenedSongs listened = numberListens(*totals, library);
    const UserAffinity affinity = getUserAffinity(listened, library);

    std::vector<SongContext> contexts;
    contexts.reserve(library.candidates().size());
    for (const LibrarySnapshot::Candidate& song : library.candidates()) {
        const SongListenTotals* heard = listened.bySong[song.song];
        // Runs once per row of the song. Id, title, ages and play count come out equal in each
        // row; the artist hint, top genres and affinity depend on the link.
        auto add = [&](std::optional<ArtistIndex> artist) {
            SongContext c;
            c.id = library.songId(song.song);
            c.title = song.title;
            c.artist = song.artist;
            c.songHint = hints.song[song.song];
            c.artistHint = artist ? hints.artist[*artist] : 0;
            c.addedDays = static_cast<double>(query.now - song.addedAt) / kSecondsPerDay;
            // A song never heard counts as last played when it was added; a known listen time
            // replaces this below.
            c.lastPlayedDays = c.addedDays;
            if (heard != nullptr) {
                c.playCount = heard->all.total;
                if (heard->lastPlayedAt > 0)
                    c.lastPlayedDays = static_cast<double>(query.now - heard->lastPlayedAt) / kSecondsPerDay;
            }
            const auto& topGenres = library.songTopGenres(song.song, artist);
            // Without context genres the field keeps the default of SongContext.
            if (!contextGenres.empty()) c.genreMatch = genreMatch(contextGenres, topGenres);
            c.affinityScore = calculateAffinityScore(song.song, artist, topGenres, affinity);
            contexts.push_back(std::move(c));
        };
        const auto& primaries = library.primaryArtists(song.song);
        // A song without links still gets one row; two primary artists give two rows with the same
        // id, which getRecommendedSongs later reduces to one.
        if (primaries.empty()) add(std::nullopt);
        for (ArtistIndex artist : primaries) add(linkedArtist(library, artist));
    }
    return contexts;
}

}  // namespace auralcrate::recommend
