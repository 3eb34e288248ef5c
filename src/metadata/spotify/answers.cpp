/*
 * Turns Spotify's parsed token, search and artist answers into plain values, flattening the
 * nesting on the way: album fields land in the track itself, and the page object around the search
 * hits is dropped. Each public decoder requires an object at the root, reads it by key through
 * Fields and stops at the first error. Empty track and genre lists are valid results, while an
 * empty access token is refused.
 */
#include "metadata/spotify/answers.h"

#include "support/json_fields.h"

namespace auralcrate::metadata::spotify {
namespace {

using jsonread::Fields;

Status decodeArtistRef(const Fields& f, ArtistRef& out) {
    if (auto s = f.text("id", out.id); !s) return s;
    return f.text("name", out.name);
}

Status decodeImage(const Fields& f, Image& out) {
    if (auto s = f.text("url", out.url); !s) return s;
    if (auto s = f.integer("width", out.width); !s) return s;
    return f.integer("height", out.height);
}

Status decodeTrack(const Fields& f, Track& out) {
    if (auto s = f.text("id", out.id); !s) return s;
    if (auto s = f.text("name", out.name); !s) return s;
    if (auto s = f.list("artists", out.artists, decodeArtistRef); !s) return s;
    if (auto s = f.text("preview_url", out.previewUrl); !s) return s;
    // The album has no struct of its own; its name and images go straight into the track through
    // the captured reference.
    return f.object("album", [&](const Fields& album) -> Status {
        if (auto s = album.text("name", out.albumName); !s) return s;
        return album.list("images", out.albumImages, decodeImage);
    });
}

}  // namespace

Result<TokenAnswer> decodeToken(const nlohmann::json& answer) {
    if (auto s = jsonread::requireObject(answer, ""); !s) return s.error();
    Fields f(answer, "");
    TokenAnswer token;
    if (auto s = f.text("access_token", token.accessToken); !s) return s.error();
    if (auto s = f.text("token_type", token.tokenType); !s) return s.error();
    if (auto s = f.integer("expires_in", token.expiresIn); !s) return s.error();
    // The client takes an empty stored token to mean that none is held, so an empty one must not
    // pass as a success.
    if (token.accessToken.empty()) return invalid("access_token: missing");
    return token;
}

Result<std::vector<Track>> decodeSearch(const nlohmann::json& answer) {
    if (auto s = jsonread::requireObject(answer, ""); !s) return s.error();
    std::vector<Track> tracks;
    // The lambda fills the outer vector and passes only the status back, so tracks is returned
    // only when the whole list was decoded.
    Status decoded = Fields(answer, "").object("tracks", [&](const Fields& page) {
        return page.list("items", tracks, decodeTrack);
    });
    if (!decoded) return decoded.error();
    return tracks;
}

Result<std::vector<std::string>> decodeArtistGenres(const nlohmann::json& answer) {
    if (auto s = jsonread::requireObject(answer, ""); !s) return s.error();
    std::vector<std::string> genres;
    if (auto s = Fields(answer, "").texts("genres", genres); !s) return s.error();
    return genres;
}

}  // namespace auralcrate::metadata::spotify
