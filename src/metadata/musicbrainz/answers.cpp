/*
 * Turns parsed MusicBrainz JSON into the plain structs of the header. Both entry points first
 * check that the answer is an object, then hand a Fields view of it to small decoders that nest
 * through callbacks: a recording reads its credits and releases, and a credit reads its artist.
 * The first field that fails ends the whole decode, and its error goes back instead of a partly
 * filled value.
 */
#include "metadata/musicbrainz/answers.h"

#include "support/json_fields.h"

namespace auralcrate::metadata::musicbrainz {
namespace {

using jsonread::Fields;

Status decodeTag(const Fields& f, Tag& out) {
    if (auto s = f.integer("count", out.count); !s) return s;
    return f.text("name", out.name);
}

Status decodeArtistFields(const Fields& f, Artist& out) {
    // Pairs each JSON key with the member it fills, so one loop reads the plain texts and a new
    // one needs only a new row.
    const std::pair<const char*, std::string*> texts[] = {{"id", &out.id},
                                                          {"name", &out.name},
                                                          {"sort-name", &out.sortName},
                                                          {"disambiguation", &out.disambiguation},
                                                          {"type", &out.type},
                                                          {"country", &out.country}};
    for (const auto& [key, target] : texts) {
        if (auto s = f.text(key, *target); !s) return s;
    }
    if (auto s = f.list("tags", out.tags, decodeTag); !s) return s;
    return f.list("genres", out.genres, decodeTag);
}

Status decodeCredit(const Fields& f, ArtistCredit& out) {
    if (auto s = f.text("name", out.name); !s) return s;
    // The nested artist goes through the same decoder as a look-up answer, so a field added there
    // is read in both places.
    return f.object("artist", [&](const Fields& artist) { return decodeArtistFields(artist, out.artist); });
}

Status decodeRelease(const Fields& f, Release& out) {
    if (auto s = f.text("id", out.id); !s) return s;
    if (auto s = f.text("title", out.title); !s) return s;
    return f.text("date", out.date);
}

Status decodeRecording(const Fields& f, Recording& out) {
    if (auto s = f.text("id", out.id); !s) return s;
    if (auto s = f.integer("score", out.score); !s) return s;
    if (auto s = f.text("title", out.title); !s) return s;
    if (auto s = f.integer("length", out.length); !s) return s;
    if (auto s = f.list("artist-credit", out.artistCredit, decodeCredit); !s) return s;
    return f.list("releases", out.releases, decodeRelease);
}

}  // namespace

Result<std::vector<Recording>> decodeRecordingSearch(const nlohmann::json& answer) {
    if (auto s = jsonread::requireObject(answer, ""); !s) return s.error();
    std::vector<Recording> recordings;
    // An empty list is a success here; searchRecording turns it into "none".
    if (auto s = Fields(answer, "").list("recordings", recordings, decodeRecording); !s) return s.error();
    return recordings;
}

Result<Artist> decodeArtist(const nlohmann::json& answer) {
    if (auto s = jsonread::requireObject(answer, ""); !s) return s.error();
    Artist artist;
    if (auto s = decodeArtistFields(Fields(answer, ""), artist); !s) return s.error();
    return artist;
}

}  // namespace auralcrate::metadata::musicbrainz
