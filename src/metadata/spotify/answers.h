// The parts of Spotify answers that the server reads; other members are ignored.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

namespace auralcrate::metadata::spotify {

struct TokenAnswer {
    std::string accessToken;     // "access_token"
    std::string tokenType;       // "token_type"
    std::int64_t expiresIn = 0;  // "expires_in", seconds
};

struct ArtistRef {
    std::string id;
    std::string name;
};

struct Image {
    std::string url;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct Track {
    std::string id;
    std::string name;
    std::vector<ArtistRef> artists;
    std::string albumName;
    std::vector<Image> albumImages;
    std::string previewUrl;  // "preview_url"
};

// A token answer must carry a non-empty access token.
Result<TokenAnswer> decodeToken(const nlohmann::json& answer);
// "tracks" -> "items".
Result<std::vector<Track>> decodeSearch(const nlohmann::json& answer);
// "genres".
Result<std::vector<std::string>> decodeArtistGenres(const nlohmann::json& answer);

}  // namespace auralcrate::metadata::spotify
