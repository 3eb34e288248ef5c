/*
 * Takes one song through the Spotify step, then the MusicBrainz step, then at most one UPDATE of
 * its row. The steps share a Findings value seeded from the row, so the second step sees the
 * cover, ids and genre flag the first one left, and in "missing" mode it fills only the gaps that
 * remain. A service failure is logged and leaves the findings as they were, so the other step and
 * the row update still run. The counters add up over the songs given to the same SongEnricher.
 */
#include "maintenance/enrich_song.h"

#include <filesystem>

#include "library/artists.h"
#include "library/stored_path.h"
#include "maintenance/enrich.h"
#include "maintenance/musicbrainz_step.h"
#include "support/log.h"
#include "support/unicode_text.h"

namespace auralcrate::maintenance {
namespace {

constexpr std::string_view kCoverBaseName = "cover";

// The placeholders are bound by position, with the mode and each id passed twice, so a change here
// needs the same change in updateRow. The cover is overwritten whatever it holds, which is why the
// old one must be passed when nothing new was found; an empty artist id keeps the stored one. With
// mode "missing" a stored id "a" survives a found "b", while a NULL or empty one becomes "b"; with
// "all" it becomes "b" either way.
constexpr std::string_view kUpdateSong = R"sql(
UPDATE songs SET
    cover_path = ?,
    artist_id = COALESCE(NULLIF(?, ''), artist_id),
    musicbrainz_recording_id = CASE WHEN ? = 'all' THEN ? ELSE COALESCE(NULLIF(musicbrainz_recording_id, ''), ?) END,
    musicbrainz_release_id = CASE WHEN ? = 'all' THEN ? ELSE COALESCE(NULLIF(musicbrainz_release_id, ''), ?) END
WHERE id = ?
)sql";

// Covers are stored beside the song's audio file; without a path there is no
// folder, and nothing may land in the working directory instead.
std::string folderOf(const std::string& processedPath) {
    if (text::trimSpace(processedPath).empty()) return "";
    // A bare file name such as "song.opus" has no parent folder, so it is treated like a missing
    // path, while "/music/a/song.opus" gives "/music/a".
    std::string folder = std::filesystem::path(processedPath).parent_path().string();
    // New cover paths take the cleaned form, whatever form the song's row holds.
    return folder.empty() ? folder : library::cleanPath(folder);
}

}  // namespace

SongEnricher::SongEnricher(db::Database& db, EnrichClients clients, std::string provider, std::string mode)
    : db_(db), clients_(clients), provider_(std::move(provider)), mode_(std::move(mode)) {}

bool SongEnricher::allMode() const {
    return mode_ == kModeAll;
}

bool SongEnricher::enrich(const SongToEnrich& song) {
    // Starting from the row's own values means an untouched field compares equal in
    // rowNeedsUpdate. The artist id starts empty because the song record does not carry one.
    Findings found{song.coverPath, song.recordingId, song.releaseId, "", false};
    bool spotifyWanted = provider_ == kProviderSpotify || provider_ == kProviderAuto;
    if (spotifyWanted && metadata::spotify::isConfigured(clients_.spotify)) spotifyStep(song, found);
    // This has to be decided after the Spotify step, since a cover or genres found there can make
    // the MusicBrainz step needless.
    if (musicBrainzStepWanted(song, found)) musicBrainzStep(song, found);
    if (!rowNeedsUpdate(song, found)) return false;
    return updateRow(song, found);
}

// Searches by title and artist and stores what the match offers. A failed search or no match
// returns early and leaves the hit counters alone; past that point each store fails on its own, is
// logged, and does not stop the next one.
void SongEnricher::spotifyStep(const SongToEnrich& song, Findings& found) {
    counters_.spotifyQueries++;
    auto searched = clients_.spotify->searchTrack(song.title, song.artist);
    if (!searched) {
        log::printf("Enrich: Spotify search failed for {} - {}: {}", song.artist, song.title,
                    searched.error().message);
        return;
    }
    if (!searched->has_value()) return;
    const metadata::spotify::TrackResult& track = **searched;

    // The check looks at the disk as well as the text, so a stored path whose file is gone is
    // downloaded again even in "missing" mode.
    if (!track.coverUrl.empty() && (allMode() || isCoverMissing(found.cover))) {
        auto folder = folderOf(song.processedPath);
        // A missing folder is turned into an error result, so it shares the log line of a failed
        // download and the previous cover stays in the findings.
        auto saved = folder.empty() ? Result<std::string>(internal("processed path missing for song"))
                                    : clients_.spotify->downloadCover(track.coverUrl, folder,
                                                                      std::string(kCoverBaseName));
        if (!saved) {
            log::printf("Enrich: failed to download cover for {} - {}: {}", song.artist, song.title,
                        saved.error().message);
        } else {
            found.cover = *saved;
            counters_.spotifyCovers++;
        }
    }
    // Either genres or a Spotify id is reason enough to store the artist. The name used is the
    // song's own artist text, not one from the track.
    if (!track.genres.empty() || !track.artistSpotifyId.empty()) {
        auto artistId = library::upsertArtistWithIDs(db_, song.artist, track.artistSpotifyId, "",
                                                     std::nullopt, track.genres);
        if (artistId) {
            found.artistId = *artistId;
        } else {
            log::printf("Enrich: upsertArtist failed for {}: {}", song.artist, artistId.error().message);
        }
    }
    if (!track.artists.empty()) {
        auto linked = library::linkSongToArtistsWithSpotify(db_, song.id, track.artists,
                                                            track.artistSpotifyIds, track.genres);
        if (!linked)
            log::printf("Enrich: linkSongToArtistsWithSpotify failed for {}: {}", song.id,
                        linked.error().message);
    }
    // Only the song's own genre rows count here; genres known through a linked artist do not hold
    // this back, unlike in genresMissing().
    if (!track.genres.empty() && (allMode() || !song.hasGenres)) {
        auto stored = library::upsertSongGenres(db_, song.id, track.genres, library::kGenreSourceSpotify);
        if (!stored)
            log::printf("Enrich: upsertSongGenres failed for {}: {}", song.id, stored.error().message);
    }
    counters_.spotifyHits++;
    if (!track.genres.empty()) {
        counters_.spotifyGenreHits++;
        // Tells the MusicBrainz step that genres are covered, so it neither runs for their sake
        // nor stores tags as artist genres.
        found.spotifyGenresFound = true;
    }
}

// Provider "musicbrainz" needs only a client, while "auto" also needs the enabled flag and a gap
// to fill. For example, in "missing" mode a song with its cover on disk and both ids set, lacking
// only genres, skips this step once Spotify has returned some.
bool SongEnricher::musicBrainzStepWanted(const SongToEnrich& song, const Findings& found) const {
    if (!clients_.musicBrainz) return false;
    if (provider_ == kProviderMusicBrainz) return true;
    if (provider_ != kProviderAuto || !clients_.musicBrainzEnabled) return false;
    return allMode() || isCoverMissing(found.cover) || isBlankId(found.recordingId) ||
           isBlankId(found.releaseId) || (song.genresMissing() && !found.spotifyGenresFound);
}

void SongEnricher::musicBrainzStep(const SongToEnrich& song, Findings& found) {
    counters_.musicBrainzQueries++;
    // Taken once before the call, because it decides both what is passed in and whether the
    // returned cover is accepted. An existing cover is therefore kept here even in "all" mode.
    bool coverMissing = isCoverMissing(found.cover);
    auto folder = folderOf(song.processedPath);
    // An empty cover argument is what asks for a download, and a null cover client is what
    // prevents one when the song has no folder to save into.
    auto outcome =
        tryMusicBrainzEnrich(song.title, song.artist, song.album, folder, clients_.musicBrainz,
                             coverMissing ? "" : found.cover, folder.empty() ? nullptr : clients_.coverArt);
    if (outcome.error) {
        log::printf("Enrich: MusicBrainz search failed for {} - {}: {}", song.artist, song.title,
                    outcome.error->message);
        return;
    }
    if (!outcome.result) return;
    const MbEnrichResult& result = *outcome.result;

    // A blank id from the service never replaces one the song already has.
    if (!isBlankId(result.recordingMbid) && (allMode() || isBlankId(found.recordingId)))
        found.recordingId = result.recordingMbid;
    if (!isBlankId(result.releaseMbid) && (allMode() || isBlankId(found.releaseId)))
        found.releaseId = result.releaseMbid;

    if (coverMissing && !outcome.coverPath.empty()) {
        found.cover = outcome.coverPath;
        counters_.musicBrainzCovers++;
    }

    if (!result.artists.empty()) {
        const library::MbArtistCredit& first = result.artists.front();
        // Tags stand in for genres only when neither the library nor the Spotify step has any;
        // otherwise the artist is stored with an empty list.
        bool tagsAsGenres = song.genresMissing() && !found.spotifyGenresFound;
        auto artistId = library::upsertArtistWithIDs(db_, first.name, "", first.mbid, first.selected,
                                                     tagsAsGenres ? first.tags : std::vector<std::string>{});
        if (!artistId) {
            log::printf("Enrich: upsertArtistWithIDs failed for {}: {}", first.name,
                        artistId.error().message);
        } else if (found.artistId.empty()) {
            // The artist from the Spotify step takes precedence; this one becomes the song's
            // primary artist only when that step resolved none.
            found.artistId = *artistId;
        }
        auto linked = library::linkSongToArtistsWithMusicBrainz(db_, song.id, result.artists);
        if (!linked) {
            log::printf("Enrich: linkSongToArtistsWithMusicBrainz failed for {}: {}", song.id,
                        linked.error().message);
        }
    }

    // The release id may be the one the song already had, not just one found in this run, so a
    // match also carries a known id over to the album.
    if (song.albumId && !isBlankId(found.releaseId)) updateAlbumRelease(*song.albumId, found.releaseId);
    counters_.musicBrainzHits++;
}

// Unlike a song's id in "missing" mode, a release id already on the album is replaced in both
// modes. With several songs on one album, the last one handled decides.
void SongEnricher::updateAlbumRelease(const std::string& albumId, const std::string& releaseId) {
    auto updated = db_.exec(
        "UPDATE albums SET musicbrainz_release_id = COALESCE(NULLIF(?, ''), musicbrainz_release_id) WHERE id "
        "= ?",
        {releaseId, albumId});
    if (!updated) {
        log::printf("Enrich: failed to update album musicbrainz_release_id for {}: {}", albumId,
                    updated.error().message);
    }
}

// A resolved artist id is enough to force the update, even if the row already holds the same one,
// because the stored value is not at hand to compare. For the ids, "all" mode looks for any
// difference, while "missing" mode only counts a blank that has been filled.
bool SongEnricher::rowNeedsUpdate(const SongToEnrich& song, const Findings& found) const {
    if (!found.artistId.empty() || found.cover != song.coverPath) return true;
    if (allMode()) return found.recordingId != song.recordingId || found.releaseId != song.releaseId;
    return (isBlankId(song.recordingId) && !found.recordingId.empty()) ||
           (isBlankId(song.releaseId) && !found.releaseId.empty());
}

// The values follow the placeholder order of kUpdateSong. A failed update is logged and reported
// as false, so the song does not count as updated.
bool SongEnricher::updateRow(const SongToEnrich& song, const Findings& found) {
    auto updated =
        db_.exec(kUpdateSong, {found.cover, found.artistId, mode_, found.recordingId, found.recordingId,
                               mode_, found.releaseId, found.releaseId, song.id});
    if (!updated) {
        log::printf("Enrich: failed to update song {}: {}", song.id, updated.error().message);
        return false;
    }
    return true;
}

}  // namespace auralcrate::maintenance
