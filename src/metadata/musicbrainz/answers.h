// The parts of MusicBrainz answers that the server reads; other members are ignored.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

namespace auralcrate::metadata::musicbrainz {

// A tag or genre of an artist with its vote count.
struct Tag {
    std::int64_t count = 0;
    std::string name;
};

struct Artist {
    std::string id;
    std::string name;
    std::string sortName;  // "sort-name"
    std::string disambiguation;
    std::string type;
    std::string country;
    std::vector<Tag> tags;
    std::vector<Tag> genres;
};

// One artist credit of a recording: the credited name and the artist.
struct ArtistCredit {
    std::string name;
    Artist artist;
};

struct Release {
    std::string id;
    std::string title;
    std::string date;
};

// One hit of a recording search.
struct Recording {
    std::string id;
    std::int64_t score = 0;
    std::string title;
    std::int64_t length = 0;                 // milliseconds
    std::vector<ArtistCredit> artistCredit;  // "artist-credit"
    std::vector<Release> releases;
};

// The recording search answer: {"recordings": [...]}.
Result<std::vector<Recording>> decodeRecordingSearch(const nlohmann::json& answer);
// The artist look-up answer.
Result<Artist> decodeArtist(const nlohmann::json& answer);

}  // namespace auralcrate::metadata::musicbrainz
