// The body of a listen report as the player sends it. For the optional
// numbers and "skipped" an absent key (or null) and a present one are told
// apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace auralcrate::listening {

struct SkipRange {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    bool operator==(const SkipRange&) const = default;
};

struct RecordListenRequest {
    std::string songId;
    std::optional<std::int64_t> durationMs;
    std::optional<std::int64_t> listenMs;
    std::optional<bool> skipped;
    std::optional<std::int64_t> skipMs;
    std::string contextSongId;
    std::string source;
    std::string listeningMode;
    std::vector<SkipRange> skipRanges;
};

// nullopt when the body is not an object or a known key has the wrong type
// (a text or a fraction where an integer goes, "skipRanges" not a list, a
// number beyond 64 bits). Unknown keys are ignored.
std::optional<RecordListenRequest> parseRecordListenRequest(const nlohmann::json& body);

// The compact JSON text of the ranges ({"startMs","endMs"} objects).
std::string skipRangesText(const std::vector<SkipRange>& ranges);

}  // namespace auralcrate::listening
