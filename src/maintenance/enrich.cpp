/*
 * Runs one enrichment pass over the existing songs, with at most one pass at a time per guard. The
 * request is checked and the clients are built before the shared status is touched; then the songs
 * are read, filtered by provider and mode, and handed one after another to a SongEnricher. The
 * status is updated around each song, so whoever reads it can follow the run. A failure to read
 * the songs ends the run with an error.
 */
#include "maintenance/enrich.h"

#include <memory>
#include <vector>

#include "maintenance/enrich_selection.h"
#include "maintenance/enrich_song.h"
#include "support/log.h"
#include "support/quote_text.h"

namespace auralcrate::maintenance {
namespace {

constexpr std::int64_t kProgressEvery = 10;

// The clients one run owns; each lives for the run only.
struct RunClients {
    // The MusicBrainz and cover art clients stay null unless the request enables MusicBrainz.
    std::unique_ptr<metadata::spotify::Client> spotify;
    std::unique_ptr<metadata::musicbrainz::Client> musicBrainz;
    std::unique_ptr<metadata::coverartarchive::Client> coverArt;

    // Lends plain pointers without giving up ownership, so this object must outlive whatever uses
    // the view. A Spotify client that is not configured is passed as null, which leaves users of
    // the view a single test for whether Spotify can be used.
    EnrichClients view(bool musicBrainzEnabled) const {
        return {metadata::spotify::isConfigured(spotify.get()) ? spotify.get() : nullptr, musicBrainz.get(),
                coverArt.get(), musicBrainzEnabled};
    }
};

// Builds from copies of the service options, so this request's user agent and timeouts do not leak
// into the options that later runs start from.
RunClients makeClients(const metadata::ServiceOptions& services, const EnrichRequest& request) {
    RunClients clients;
    clients.spotify =
        metadata::spotify::newClient(request.spotifyClientId, request.spotifyClientSecret, services.spotify);
    if (request.musicBrainzEnabled) {
        // One user agent serves both services, falling back to the program's own when the request
        // gives none.
        auto userAgent = request.userAgent.empty() ? std::string(support::kUserAgent) : request.userAgent;
        auto musicBrainz = services.musicBrainz;
        musicBrainz.userAgent = userAgent;
        musicBrainz.timeout = kEnrichMusicBrainzTimeout;
        clients.musicBrainz = std::make_unique<metadata::musicbrainz::Client>(musicBrainz);
        auto coverArt = services.coverArt;
        coverArt.userAgent = userAgent;
        coverArt.timeout = kEnrichCoverArtTimeout;
        clients.coverArt = std::make_unique<metadata::coverartarchive::Client>(coverArt);
    }
    return clients;
}

// A named provider must be usable itself, while auto is content with either one. With only
// MusicBrainz enabled, auto passes and spotify is refused. Takes the built clients because whether
// Spotify is configured is asked of the client, not the request.
Status checkProvider(const std::string& provider, const RunClients& clients, bool musicBrainzEnabled) {
    bool spotifyUsable = metadata::spotify::isConfigured(clients.spotify.get());
    if (provider == kProviderSpotify) {
        if (!spotifyUsable) return invalid("spotify client not configured");
    } else if (provider == kProviderMusicBrainz) {
        if (!musicBrainzEnabled) return invalid("musicbrainz integration not enabled");
    } else if (provider == kProviderAuto) {
        if (!spotifyUsable && !musicBrainzEnabled)
            return invalid("no enrichment providers configured/enabled");
    } else {
        return invalid("invalid provider " + support::quoteText(provider));
    }
    return {};
}

void logClosingLines(std::int64_t enriched, const EnrichCounters& c) {
    log::printf("Enrich: completed, enriched {} songs", enriched);
    log::printf(
        "Enrich: provider stats: spotify queries={} hits={} genres={} covers={} | musicbrainz queries={} "
        "hits={} "
        "covers={}",
        c.spotifyQueries, c.spotifyHits, c.spotifyGenreHits, c.spotifyCovers, c.musicBrainzQueries,
        c.musicBrainzHits, c.musicBrainzCovers);
}

}  // namespace

Status enrichExistingSongs(const EnrichContext& context, const EnrichRequest& request,
                           std::optional<jobs::SingleRunGuard::Hold> hold) {
    // A caller may acquire the guard beforehand and pass its hold in. A hold on some other guard
    // does not count and is replaced by a fresh attempt on this one.
    if (!hold || !hold->holds(context.guard)) hold = context.guard.tryAcquire();
    if (!hold) return conflict("enrichment already running");

    std::string provider = request.provider.empty() ? std::string(kProviderAuto) : request.provider;
    std::string mode = request.mode.empty() ? std::string(kModeMissing) : request.mode;
    // Refusals up to the provider check return before the status is reset, so a bad request leaves
    // the last run's result on display.
    if (mode != kModeMissing && mode != kModeAll) return invalid("invalid mode " + support::quoteText(mode));

    RunClients clients = makeClients(context.services, request);
    if (auto checked = checkProvider(provider, clients, request.musicBrainzEnabled); !checked) return checked;

    auto& status = context.status;
    status.updateEnrichStatus([&](jobs::EnrichStatus& s) {
        // Starts from a blank status so that no counts from an earlier run carry over.
        s = jobs::EnrichStatus{};
        s.running = true;
        s.currentSong = "Scanning songs...";
        s.mode = mode;
        s.provider = provider;
    });

    // Read completely first, so the single connection is free for the
    // per-song statements.
    auto songs = readSongsToEnrich(context.db);
    if (!songs) {
        status.updateEnrichStatus([&](jobs::EnrichStatus& s) {
            // From here on an early return must clear the running flag itself, or the status would
            // show a run that has ended.
            s.running = false;
            s.currentSong = "Error: " + songs.error().message;
        });
        return songs.error().wrap("query songs: ");
    }
    std::vector<SongToEnrich> selected;
    for (auto& song : *songs) {
        // Moves the song out of the list, which is not read again afterwards. The order of the
        // songs is kept.
        if (isSelectedForEnrichment(song, provider, mode)) selected.push_back(std::move(song));
    }
    auto total = static_cast<std::int64_t>(selected.size());
    status.updateEnrichStatus([&](jobs::EnrichStatus& s) {
        s.total = total;
        s.currentSong = "Found " + std::to_string(total) + " songs to enrich";
    });
    log::printf("Enrich: found {} songs to enrich (provider={} mode={})", total, provider, mode);

    // Borrows the clients through the view. It is declared after them and so destroyed before
    // them.
    SongEnricher enricher(context.db, clients.view(request.musicBrainzEnabled), provider, mode);
    std::int64_t handled = 0;
    std::int64_t enriched = 0;
    for (const auto& song : selected) {
        status.updateEnrichStatus(
            [&](jobs::EnrichStatus& s) { s.currentSong = song.artist + " - " + song.title; });
        // False only means the song is not counted as enriched; it is still counted as processed,
        // and the run goes on.
        bool updated = enricher.enrich(song);
        if (updated) enriched++;
        handled++;
        status.updateEnrichStatus([&](jobs::EnrichStatus& s) {
            if (updated) s.enriched++;
            s.processed++;
        });
        // With 25 songs this logs at 10 and 20; the closing lines cover the rest.
        if (handled % kProgressEvery == 0) log::printf("Enrich: processed {}/{} songs", handled, total);
    }

    // Reached with no songs selected too, in which case the run completes with a total of 0.
    status.updateEnrichStatus([](jobs::EnrichStatus& s) {
        s.running = false;
        s.currentSong = "Complete";
    });
    logClosingLines(enriched, enricher.counters());
    return {};
}

}  // namespace auralcrate::maintenance
