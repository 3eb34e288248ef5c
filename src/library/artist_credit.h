// What a MusicBrainz answer tells about the artists of a recording; built by the
// MusicBrainz enrichment step and stored by the artist helpers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace auralcrate::library {

// Descriptive fields of a MusicBrainz artist, already trimmed.
struct MusicBrainzSelectedArtist {
    std::string sortName;
    std::string disambiguation;
    std::string type;
    std::string country;
};

// One artist credit of a MusicBrainz recording.
struct MbArtistCredit {
    std::string name;
    std::string mbid;
    std::optional<MusicBrainzSelectedArtist> selected;
    std::vector<std::string> tags;  // genre-like names, at most 10
};

}  // namespace auralcrate::library
