// The JSON forms of the playback records, as the clients send and receive them.
//
// Reading is strict about types and lenient about presence: a missing or null
// member takes the zero value of its type (not the value of a new session), a
// member of another type is an error naming its path. Integers must be whole
// numbers that fit 64 bits.
//
// Writing keeps the records' member order and leaves out the members the
// clients expect to be absent when empty; "queue" is always a list.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "playback/records.h"
#include "support/result.h"

namespace auralcrate::playback {

Result<PlaybackState> readPlaybackState(const nlohmann::json& value, const std::string& path = "state");
Result<PlaybackCommandRequest> readPlaybackCommandRequest(const nlohmann::json& body);

nlohmann::ordered_json toJson(const PlaybackState& state);

// The bytes the queue and the current song take as the replies write them
// (compact, "<", ">" and "&" as six-character escapes).
std::size_t songObjectsWrittenSize(const PlaybackState& state);
nlohmann::ordered_json toJson(const PlaybackPendingCommand& command);
// The session with the given device list ("devices" left out when empty).
nlohmann::ordered_json toJson(const PlaybackSession& session, const std::vector<PlaybackDevice>& devices);

}  // namespace auralcrate::playback
