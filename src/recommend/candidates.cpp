#include "recommend/candidates.h"

#include <algorithm>

#include "recommend/affinity.h"
#include "recommend/artist_links.h"
#include "recommend/genre_index.h"
#include "recommend/hints.h"
#include "recommend/listen_totals.h"
#include "recommend/row_text.h"

namespace auralcrate::recommend {
namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kNeutralGenreMatch = 0.5;

double valueOr(const std::unordered_map<std::string, double>& map, const std::string& key, double fallback) {
    auto found = map.find(key);
    return found == map.end() ? fallback : found->second;
}

// The share of the context's top genres that the candidate has; neutral when
// either side has none.
double genreMatch(const std::vector<std::string>& contextGenres, const std::vector<std::string>& songGenres) {
    if (contextGenres.empty() || songGenres.empty()) return kNeutralGenreMatch;
    const auto shared = std::count_if(contextGenres.begin(), contextGenres.end(), [&](const std::string& id) {
        return std::find(songGenres.begin(), songGenres.end(), id) != songGenres.end();
    });
    return static_cast<double>(shared) / static_cast<double>(contextGenres.size());
}

// One candidate row, its texts read in place.
struct SongRow {
    const std::string& id;
    const std::string& title;
    const std::string& artist;
    std::int64_t addedAt = 0;
};

// Songs without any genre, of their own or of a linked artist (any
// position), are never recommended. Columns: id, title, artist, added_at.
Result<db::Rows> readCandidateSongs(db::Executor& db) {
    return db.query(
        "SELECT s.id, s.title, s.artist, s.added_at FROM songs s WHERE s.status = 'ready' "
        "AND (EXISTS (SELECT 1 FROM song_genres sg WHERE sg.song_id = s.id) "
        "OR EXISTS (SELECT 1 FROM song_artists sa JOIN artist_genres ag ON ag.artist_id = sa.artist_id "
        "WHERE sa.song_id = s.id))");
}

}  // namespace

std::int64_t countedSince(std::int64_t recResetAt, std::int64_t windowDays, std::int64_t now) {
    std::int64_t since = recResetAt;
    if (windowDays > 0) {
        const std::int64_t windowStart = now - windowDays * static_cast<std::int64_t>(kSecondsPerDay);
        if (since < windowStart) since = windowStart;
    }
    return since;
}

Result<std::vector<SongContext>> getSongContexts(db::Executor& db, const CandidateQuery& query) {
    const HintSnapshot hints = loadUserHints(db, query.userId);
    const ArtistLinks links = ArtistLinks::load(db);
    const GenreIndex genres = GenreIndex::load(db);

    std::vector<std::string> contextGenres;
    if (!query.contextSongId.empty()) {
        const auto& primaries = links.primaryOf(query.contextSongId);
        contextGenres = genres.songTopGenres(query.contextSongId, primaries.empty() ? "" : primaries.front());
    }

    const ListenWindow window{query.now, countedSince(query.recResetAt, query.windowDays, query.now),
                              query.decayDays};
    // The play counts belong to the candidates: a failed read of the listens
    // fails the computation like a failed read of the songs.
    auto listens = loadListenTotals(db, query.userId, query.mode, window);
    if (!listens) return listens.error();
    const ListenTotals& totals = *listens;
    const UserAffinity affinity = getUserAffinity(totals, links, genres);

    auto songs = readCandidateSongs(db);
    if (!songs) return songs.error();

    std::vector<SongContext> contexts;
    contexts.reserve(songs->rows.size());
    static const std::vector<std::string> kNoPrimaryArtist{""};
    std::string idScratch, titleScratch, artistScratch;
    for (const db::Row& row : songs->rows) {
        if (row.isNull(0)) continue;
        const SongRow song{textAt(row, 0, idScratch), textAt(row, 1, titleScratch),
                           textAt(row, 2, artistScratch), row.integer(3)};
        const auto& primaries = links.primaryOf(song.id);
        const SongListenTotals* listened = nullptr;
        if (auto found = totals.find(song.id); found != totals.end()) listened = &found->second;

        for (const std::string& artistId : primaries.empty() ? kNoPrimaryArtist : primaries) {
            SongContext c;
            c.id = song.id;
            c.title = song.title;
            c.artist = song.artist;
            c.songHint = valueOr(hints.song, song.id, 0);
            c.artistHint = artistId.empty() ? 0 : valueOr(hints.artist, artistId, 0);
            c.addedDays = static_cast<double>(query.now - song.addedAt) / kSecondsPerDay;
            c.lastPlayedDays = c.addedDays;
            if (listened != nullptr) {
                c.playCount = listened->all.total;
                if (listened->lastPlayedAt > 0)
                    c.lastPlayedDays =
                        static_cast<double>(query.now - listened->lastPlayedAt) / kSecondsPerDay;
            }
            const auto& topGenres = genres.songTopGenres(song.id, artistId);
            if (!contextGenres.empty()) c.genreMatch = genreMatch(contextGenres, topGenres);
            c.affinityScore = calculateAffinityScore(song.id, artistId, topGenres, affinity);
            contexts.push_back(std::move(c));
        }
    }
    return contexts;
}

}  // namespace auralcrate::recommend
