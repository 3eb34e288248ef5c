// The enrichment job: revisits songs already in the library and fills in (in
// "all" mode refreshes) what Spotify and MusicBrainz know about them: covers,
// genres, artist links with their identities, recording and release ids and the
// song's primary artist. One song at a time; at most one run at a time.
#pragma once

#include <optional>
#include <string>

#include "db/database.h"
#include "jobs/single_run_guard.h"
#include "jobs/status_hub.h"
#include "metadata/coverartarchive/client.h"
#include "metadata/musicbrainz/client.h"
#include "metadata/service_options.h"
#include "metadata/spotify/client.h"
#include "support/result.h"
#include "support/version.h"

namespace auralcrate::maintenance {

// The `EnrichProvider` words.
inline constexpr std::string_view kProviderAuto = "auto";
inline constexpr std::string_view kProviderSpotify = "spotify";
inline constexpr std::string_view kProviderMusicBrainz = "musicbrainz";
inline constexpr std::string_view kModeMissing = "missing";
inline constexpr std::string_view kModeAll = "all";

inline constexpr std::chrono::seconds kEnrichMusicBrainzTimeout{15};
inline constexpr std::chrono::seconds kEnrichCoverArtTimeout{20};

// What the enrich trigger copies from the settings and the request.
struct EnrichRequest {
    std::string processedDir;  // accepted; covers go next to each song's file
    std::string spotifyClientId;
    std::string spotifyClientSecret;  // both "" unless Spotify is enabled
    bool musicBrainzEnabled = false;
    std::string userAgent;  // "" sends support::kUserAgent
    std::string provider;   // "auto", "spotify" or "musicbrainz"; "" is "auto"
    std::string mode;       // "missing" or "all"; "" is "missing"
};

// The process-wide state the job works with, handed in by its caller.
struct EnrichContext {
    db::Database& db;
    jobs::JobStatusHub& status;
    jobs::SingleRunGuard& guard;
    metadata::ServiceOptions services = {};
};

// Runs one enrichment to its end. Runs on the given hold when the caller took
// the guard already, else takes it itself. Errors: "enrichment already running"
// (Conflict); "invalid mode %q", "invalid provider %q", "spotify client not
// configured", "musicbrainz integration not enabled", "no enrichment providers
// configured/enabled" (Invalid, status untouched); "query songs: ...". A song
// whose steps fail is logged and the run goes on.
Status enrichExistingSongs(const EnrichContext& context, const EnrichRequest& request,
                           std::optional<jobs::SingleRunGuard::Hold> hold = std::nullopt);

// True when the path, trimmed, is empty or "null" in any letter case, or no
// file exists there.
bool isCoverMissing(const std::string& path);

}  // namespace auralcrate::maintenance
