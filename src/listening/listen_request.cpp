/*
 * Turns the JSON body of a listen report into a RecordListenRequest and writes skip ranges back
 * out as JSON text. The readers that look up a key share one convention: an absent or null key
 * counts as success and leaves the target at its default, while a value of the wrong type gives
 * false. parseRecordListenRequest runs them one after another and stops at the first false, so a
 * half-filled request is never returned.
 */
#include "listening/listen_request.h"

#include <limits>

namespace auralcrate::listening {
namespace {

using nlohmann::json;

// The pointer reaches into `object`, so it is good only as long as that JSON value lives
// unchanged.
const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Fractions are refused even when whole, such as 3.0, because the JSON library holds them as
// floating point.
bool readInteger(const json& value, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // Without this check 9223372036854775808 would become a negative number in the cast below.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (!value.is_number_integer()) return false;
    out = value.get<std::int64_t>();
    return true;
}

bool readOptionalInteger(const json& object, const char* key, std::optional<std::int64_t>& out) {
    const json* value = member(object, key);
    if (value == nullptr) return true;
    std::int64_t n = 0;
    if (!readInteger(*value, n)) return false;
    out = n;
    return true;
}

bool readText(const json& object, const char* key, std::string& out) {
    const json* value = member(object, key);
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

bool readRangeBound(const json& range, const char* key, std::int64_t& out) {
    const json* value = member(range, key);
    return value == nullptr || readInteger(*value, out);
}

bool readSkipRanges(const json& object, std::vector<SkipRange>& out) {
    const json* value = member(object, "skipRanges");
    if (value == nullptr) return true;
    if (!value->is_array()) return false;
    for (const json& item : *value) {
        SkipRange range;
        // A null item still adds a range, 0 to 0, so the list keeps its length.
        if (!item.is_null()) {
            if (!item.is_object()) return false;
            if (!readRangeBound(item, "startMs", range.startMs) ||
                !readRangeBound(item, "endMs", range.endMs))
                return false;
        }
        out.push_back(range);
    }
    return true;
}

}  // namespace

std::optional<RecordListenRequest> parseRecordListenRequest(const json& body) {
    if (!body.is_object()) return std::nullopt;
    RecordListenRequest request;
    if (!readText(body, "songId", request.songId)) return std::nullopt;
    if (!readOptionalInteger(body, "durationMs", request.durationMs)) return std::nullopt;
    if (!readOptionalInteger(body, "listenMs", request.listenMs)) return std::nullopt;
    if (!readOptionalInteger(body, "skipMs", request.skipMs)) return std::nullopt;
    if (const json* skipped = member(body, "skipped")) {
        if (!skipped->is_boolean()) return std::nullopt;
        request.skipped = skipped->get<bool>();
    }
    if (!readText(body, "contextSongId", request.contextSongId)) return std::nullopt;
    if (!readText(body, "source", request.source)) return std::nullopt;
    if (!readText(body, "listeningMode", request.listeningMode)) return std::nullopt;
    if (!readSkipRanges(body, request.skipRanges)) return std::nullopt;
    return request;
}

// The ordered JSON type keeps "startMs" ahead of "endMs"; the default one would sort the keys. One
// range from 0 to 5000 gives [{"startMs":0,"endMs":5000}], and no ranges give [].
std::string skipRangesText(const std::vector<SkipRange>& ranges) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SkipRange& range : ranges)
        list.push_back({{"startMs", range.startMs}, {"endMs", range.endMs}});
    return list.dump();
}

}  // namespace auralcrate::listening
