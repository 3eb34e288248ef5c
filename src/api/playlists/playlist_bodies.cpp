/*
 * Turns JSON request bodies into typed values. Each reader gets an object from objectBody and then
 * runs its field readers in an || chain, where the first failure gives nullopt and drops whatever
 * was filled so far. A field reader also succeeds when its key is missing or null and then leaves
 * its output alone, so the initial value of the output is the default. Only JSON types and the
 * 64-bit range are checked here; empty names and unusable positions are left to the callers.
 */
#include "api/playlists/playlist_bodies.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "api/json_body.h"

namespace auralcrate::api {
namespace {

using nlohmann::json;

// Refusing arrays and bare values here is what lets the field readers look up keys without
// checking the type again.
std::optional<json> objectBody(const http::Request& request) {
    auto body = parseJsonBody(request);
    if (!body || !body->is_object()) return std::nullopt;
    return body;
}

// The field when present and not null; nullptr otherwise.
const json* field(const json& object, const char* key) {
    // The pointer leads into the caller's object and is good only while that object lives, so the
    // readers copy the value out.
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An optional text that keeps "absent" apart from "".
bool readOptionalText(const json& object, const char* key, std::optional<std::string>& out) {
    const json* value = field(object, key);
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

// A whole number that fits 64 bits; fractions and texts are refused.
bool readInteger(const json& object, const char* key, std::optional<std::int64_t>& out) {
    const json* value = field(object, key);
    if (value == nullptr) return true;
    // The library keeps a parsed non-negative whole number as unsigned and also calls it an
    // integer, so this branch must come first. 9223372036854775808, one past the signed maximum,
    // is refused here instead of turning negative in the cast; -1 goes on to the signed branch
    // below.
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(value->get<std::uint64_t>());
        return true;
    }
    // 3.0 is parsed as a floating-point number, so it is refused although its value is whole.
    if (!value->is_number_integer()) return false;
    out = value->get<std::int64_t>();
    return true;
}

// A list of texts; null entries read as "" (the routes skip empty ids).
bool readTextList(const json& object, const char* key, std::vector<std::string>& out) {
    const json* value = field(object, key);
    if (value == nullptr) return true;
    if (!value->is_array()) return false;
    out.reserve(value->size());
    // Order and duplicates are kept. For ["a", null, 5] the output already holds "a" and "" when 5
    // fails, so it must not be used after false.
    for (const json& item : *value) {
        if (item.is_null()) {
            out.emplace_back();
        } else if (item.is_string()) {
            out.push_back(item.get<std::string>());
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<playlists::NewPlaylist> readNewPlaylist(const http::Request& request) {
    auto body = objectBody(request);
    playlists::NewPlaylist out;
    // The body test stands first so that the dereferences after it are never reached without a
    // body.
    if (!body || !readTextField(*body, "name", out.name) ||
        !readTextField(*body, "description", out.description) || !readTextList(*body, "songIds", out.songIds))
        return std::nullopt;
    return out;
}

// The fields stay optional, so the caller can tell {"name": ""} from a body without a name.
std::optional<playlists::PlaylistEdit> readPlaylistEdit(const http::Request& request) {
    auto body = objectBody(request);
    playlists::PlaylistEdit out;
    if (!body || !readOptionalText(*body, "name", out.name) ||
        !readOptionalText(*body, "description", out.description))
        return std::nullopt;
    return out;
}

std::optional<std::string> readCopyName(const http::Request& request) {
    // Must come before parsing, since an empty text is not valid JSON and would be refused.
    if (request.body.empty()) return std::string();
    auto body = objectBody(request);
    std::string name;
    if (!body || !readTextField(*body, "name", name)) return std::nullopt;
    return name;
}

std::optional<std::string> readSongId(const http::Request& request) {
    auto body = objectBody(request);
    std::string songId;
    if (!body || !readTextField(*body, "songId", songId)) return std::nullopt;
    return songId;
}

std::optional<std::vector<std::string>> readSongIds(const http::Request& request) {
    auto body = objectBody(request);
    std::vector<std::string> ids;
    if (!body || !readTextList(*body, "songIds", ids)) return std::nullopt;
    return ids;
}

std::optional<SongMove> readSongMove(const http::Request& request) {
    auto body = objectBody(request);
    SongMove out;
    std::optional<std::int64_t> position;
    if (!body || !readTextField(*body, "songId", out.songId) || !readInteger(*body, "newPosition", position))
        return std::nullopt;
    // A missing position becomes 0 and the caller cannot tell the two apart. Negative numbers pass
    // through unchanged.
    out.newPosition = position.value_or(0);
    return out;
}

std::optional<playlists::PlaylistMove> readPlaylistMove(const http::Request& request) {
    auto body = objectBody(request);
    playlists::PlaylistMove out;
    // Unlike in readSongMove, the position stays optional, because handleReorderPlaylist accepts a
    // direction in its place.
    if (!body || !readInteger(*body, "newPosition", out.newPosition) ||
        !readTextField(*body, "direction", out.direction))
        return std::nullopt;
    return out;
}

// There are three outcomes: nullopt is a bad body, while false is a valid answer. Callers must
// test the optional before its value; {} reads as false.
std::optional<bool> readPinned(const http::Request& request) {
    auto body = objectBody(request);
    if (!body) return std::nullopt;
    const json* pinned = field(*body, "pinned");
    if (pinned == nullptr) return false;
    if (!pinned->is_boolean()) return std::nullopt;
    return pinned->get<bool>();
}

}  // namespace auralcrate::api
