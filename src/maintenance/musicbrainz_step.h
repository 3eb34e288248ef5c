// The MusicBrainz enrichment step of ingest and enrichment: a song's recording
// and release ids, its credited artists (with the primary artist's details and
// genre-like tags) and, when the song has none yet, a cover from the Cover Art
// Archive.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/artist_credit.h"
#include "metadata/coverartarchive/client.h"
#include "metadata/musicbrainz/answers.h"
#include "metadata/musicbrainz/client.h"
#include "support/result.h"

namespace auralcrate::maintenance {

// The search and the artist look-up share this budget; the cover download does not.
inline constexpr std::chrono::seconds kMusicBrainzEnrichBudget{30};
inline constexpr int kMusicBrainzTagLimit = 10;

struct MbEnrichResult {
    std::string recordingMbid;
    std::string releaseMbid;
    std::vector<library::MbArtistCredit> artists;
};

// What the step gives back: the result (none when there is no client or no
// hit), the cover to use (the current one or the downloaded one) and the
// search error, if any. Look-up and cover failures are logged, not returned.
struct MbEnrichOutcome {
    std::optional<MbEnrichResult> result;
    std::string coverPath;
    std::optional<Error> error;
};

MbEnrichOutcome tryMusicBrainzEnrich(std::string_view title, std::string_view artist, std::string_view album,
                                     const std::string& albumFolder,
                                     const metadata::musicbrainz::Client* musicBrainz,
                                     const std::string& currentCover,
                                     const metadata::coverartarchive::Client* coverArt,
                                     std::chrono::milliseconds budget = kMusicBrainzEnrichBudget);

// Up to limit names: the genres by count (then name), then the tags the same
// way, leaving out counts of 0 or less, blank names and names already taken in
// another letter case.
std::vector<std::string> mergeTopMusicBrainzGenreLike(const std::vector<metadata::musicbrainz::Tag>& genres,
                                                      const std::vector<metadata::musicbrainz::Tag>& tags,
                                                      int limit);

}  // namespace auralcrate::maintenance
