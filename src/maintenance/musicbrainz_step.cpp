/*
 * Looks up one song on MusicBrainz and turns the match into ids, artist credits and, if asked, a
 * downloaded front cover. The search result supplies the recording; one of its releases is chosen
 * by album title, and that release's id is then used to fetch the cover. The search and the artist
 * lookup draw on one shared time budget, while the cover download is not given it. Nothing is
 * written to the database here: the caller gets an outcome and stores what it wants.
 */
#include "maintenance/musicbrainz_step.h"

#include <utf8proc.h>

#include <algorithm>
#include <unordered_set>

#include "net/time_budget.h"
#include "support/log.h"
#include "support/unicode_text.h"

namespace auralcrate::maintenance {
namespace {

constexpr std::string_view kCoverBaseName = "cover";

// Applies a per-code-point case mapping; bytes that are not UTF-8 stay as they are.
template <typename Map>
std::u32string mapCodePoints(std::string_view value, Map map) {
    std::u32string out;
    while (!value.empty()) {
        utf8proc_int32_t cp = -1;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(value.data()),
                                  static_cast<utf8proc_ssize_t>(value.size()), &cp);
        // A positive result is the number of bytes the code point took; an invalid sequence gives
        // a negative error code.
        if (n <= 0) {
            // A byte that is not UTF-8 maps outside Unicode, where it matches only itself.
            out.push_back(0x110000 + static_cast<unsigned char>(value.front()));
            // Dropping a single byte keeps the loop moving and lets decoding resume at the next
            // valid sequence. A byte 0xFF, for instance, becomes 0x1100FF, above the last code
            // point 0x10FFFF.
            value.remove_prefix(1);
            continue;
        }
        out.push_back(static_cast<char32_t>(map(cp)));
        value.remove_prefix(static_cast<std::size_t>(n));
    }
    return out;
}

// Equality under simple Unicode case folding: code point by code point, two
// characters match when their lower or their upper forms agree (so "Σ", "σ"
// and "ς" all match).
bool equalFold(std::string_view a, std::string_view b) {
    auto lowerA = mapCodePoints(a, utf8proc_tolower);
    auto lowerB = mapCodePoints(b, utf8proc_tolower);
    // The mappings are one to one, so texts with different numbers of code points cannot match:
    // "ß" is not equal to "ss". The upper forms have the same lengths as the lower ones, which
    // keeps the index below in range for all four.
    if (lowerA.size() != lowerB.size()) return false;
    auto upperA = mapCodePoints(a, utf8proc_toupper);
    auto upperB = mapCodePoints(b, utf8proc_toupper);
    for (std::size_t i = 0; i < lowerA.size(); ++i) {
        // A position fails only when both forms differ. "σ" and "ς" have different lower forms but
        // share the upper form "Σ", so they pass.
        if (lowerA[i] != lowerB[i] && upperA[i] != upperB[i]) return false;
    }
    return true;
}

// The release whose title is the album (ignoring letter case), else the first one.
const metadata::musicbrainz::Release* chooseRelease(
    const std::vector<metadata::musicbrainz::Release>& releases, std::string_view album) {
    // The returned pointer refers into the caller's vector and is valid only as long as that is;
    // null means there was no release at all.
    if (releases.empty()) return nullptr;
    std::string wanted = text::trimSpace(album);
    // A blank album skips the search, so it cannot match a release with a blank title and the
    // first release is used.
    if (!wanted.empty()) {
        for (const auto& release : releases) {
            if (equalFold(text::trimSpace(release.title), wanted)) return &release;
        }
    }
    return &releases.front();
}

library::MusicBrainzSelectedArtist selectedFields(const metadata::musicbrainz::Artist& artist) {
    return library::MusicBrainzSelectedArtist{text::trimSpace(artist.sortName),
                                              text::trimSpace(artist.disambiguation),
                                              text::trimSpace(artist.type), text::trimSpace(artist.country)};
}

// Keeps the credits in their given order. Only the credit at position 0 gets an artist lookup,
// which limits a song to one extra request; the others carry just a name and an id.
std::vector<library::MbArtistCredit> buildCredits(
    const std::vector<metadata::musicbrainz::ArtistCredit>& credits,
    const metadata::musicbrainz::Client& client, const net::TimeBudget& budget) {
    std::vector<library::MbArtistCredit> kept;
    for (std::size_t i = 0; i < credits.size(); ++i) {
        library::MbArtistCredit credit;
        credit.name = text::trimSpace(credits[i].artist.name);
        // The artist's own name is preferred, and the name printed in the credit serves only when
        // that one is blank.
        if (credit.name.empty()) credit.name = text::trimSpace(credits[i].name);
        credit.mbid = text::trimSpace(credits[i].artist.id);
        if (i == 0 && !credit.mbid.empty()) {
            auto found = client.lookupArtist(budget, credit.mbid);
            if (!found) {
                // A failed lookup costs only the details and tags; the credit itself is still kept
                // with its name and id.
                log::printf("MusicBrainz: lookup artist failed for {}: {}", credit.mbid,
                            found.error().message);
            } else if (found->has_value()) {
                const metadata::musicbrainz::Artist& details = **found;
                credit.selected = selectedFields(details);
                credit.tags =
                    mergeTopMusicBrainzGenreLike(details.genres, details.tags, kMusicBrainzTagLimit);
            }
        }
        // A credit needs both a name and an id. If the first one is dropped, the next becomes the
        // front of the list, without looked-up details or tags.
        if (!credit.name.empty() && !credit.mbid.empty()) kept.push_back(std::move(credit));
    }
    return kept;
}

// Adds names from the list, best counted first, until the result holds limit names.
void takeTopNames(std::vector<metadata::musicbrainz::Tag> entries, std::size_t limit,
                  std::vector<std::string>& names, std::unordered_set<std::string>& seen) {
    // The list is a copy, so sorting leaves the caller's data alone. Equal counts are ordered by
    // name, which makes the choice at the limit independent of the order the service sent.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.name < b.name;
    });
    for (const auto& entry : entries) {
        // The limit covers names from earlier calls too, since the same list is passed in again.
        if (names.size() >= limit) return;
        std::string name = text::trimSpace(entry.name);
        if (entry.count <= 0 || name.empty()) continue;
        // Duplicates are found by their lower-case form across both calls, and the spelling met
        // first is the one kept.
        if (!seen.insert(text::toLower(name)).second) continue;
        names.push_back(std::move(name));
    }
}

}  // namespace

// Genres come first and tags only fill the places left. With limit 3, genres rock (5) and pop (2),
// and tags Rock (9), indie (4) and live (1), the result is rock, pop, indie: "Rock" is a duplicate
// despite its higher count, and "live" no longer fits.
std::vector<std::string> mergeTopMusicBrainzGenreLike(const std::vector<metadata::musicbrainz::Tag>& genres,
                                                      const std::vector<metadata::musicbrainz::Tag>& tags,
                                                      int limit) {
    std::vector<std::string> names;
    // Has to come before the casts below, where a negative limit would become a huge one.
    if (limit <= 0) return names;
    std::unordered_set<std::string> seen;
    takeTopNames(genres, static_cast<std::size_t>(limit), names, seen);
    takeTopNames(tags, static_cast<std::size_t>(limit), names, seen);
    return names;
}

// The outcome has three forms: an error when the search failed, neither error nor result when
// there is no client or no match, and a result otherwise.
MbEnrichOutcome tryMusicBrainzEnrich(std::string_view title, std::string_view artist, std::string_view album,
                                     const std::string& albumFolder,
                                     const metadata::musicbrainz::Client* musicBrainz,
                                     const std::string& currentCover,
                                     const metadata::coverartarchive::Client* coverArt,
                                     std::chrono::milliseconds budgetLength) {
    MbEnrichOutcome outcome;
    // Set first so that each early return hands back the cover the caller passed in.
    outcome.coverPath = currentCover;
    if (!musicBrainz) return outcome;

    auto budget = net::TimeBudget::lasting(budgetLength);
    auto hit = musicBrainz->searchRecording(budget, title, artist, album);
    if (!hit) {
        outcome.error = hit.error();
        return outcome;
    }
    if (!hit->has_value()) return outcome;
    const metadata::musicbrainz::Recording& recording = **hit;

    MbEnrichResult result;
    result.recordingMbid = text::trimSpace(recording.id);
    // Without any release the id stays empty, which also rules out the cover download below.
    if (const auto* release = chooseRelease(recording.releases, album))
        result.releaseMbid = text::trimSpace(release->id);
    result.artists = buildCredits(recording.artistCredit, *musicBrainz, budget);

    // A non-empty current cover means the caller wants to keep it. A failed download is only
    // logged, so the ids and credits already gathered are still returned.
    if (currentCover.empty() && !result.releaseMbid.empty() && coverArt) {
        auto saved =
            coverArt->downloadFrontCover(result.releaseMbid, albumFolder, std::string(kCoverBaseName));
        if (!saved) {
            log::printf("Cover Art Archive: download failed for release {}: {}", result.releaseMbid,
                        saved.error().message);
        } else {
            outcome.coverPath = *saved;
        }
    }
    outcome.result = std::move(result);
    return outcome;
}

}  // namespace auralcrate::maintenance
