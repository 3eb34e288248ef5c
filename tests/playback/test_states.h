// Small builders for playback tests: songs, queues and command requests.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "playback/records.h"

namespace auralcrate::playback::testing {

inline nlohmann::json song(const std::string& id) {
    return {{"id", id}, {"title", "Song " + id}};
}

// A queue of songs "s0", "s1", ... with the given index.
inline PlaybackState queuedState(int length, std::int64_t index) {
    PlaybackState state;
    for (int i = 0; i < length; ++i) state.queue.push_back(song("s" + std::to_string(i)));
    state.queueIndex = index;
    state.volume = 0.5;
    return state;
}

inline PlaybackCommandRequest request(std::string device, std::string command) {
    PlaybackCommandRequest r;
    r.deviceId = std::move(device);
    r.command = std::move(command);
    return r;
}

}  // namespace auralcrate::playback::testing
