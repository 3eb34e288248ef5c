// Small builders for playback tests: songs, queues and command requests.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "playback/records.h"
#include "playback/records_json.h"

namespace auralcrate::playback::testing {

// A song object read from JSON text, as a state keeps it (read as the current
// song of a command's state).
inline SongObject songFrom(const std::string& json) {
    auto read = readPlaybackCommandRequest(R"({"state":{"currentSong":)" + json + "}}");
    EXPECT_TRUE(read.ok() && read->state && read->state->currentSong.present()) << json;
    return read.ok() && read->state ? read->state->currentSong : SongObject();
}

inline SongObject song(const std::string& id) {
    return songFrom(R"({"id":")" + id + R"(","title":"Song )" + id + R"("})");
}

// A queue of the given entries; an absent song is a null entry.
inline SongQueue queueOf(std::initializer_list<SongObject> entries) {
    SongQueue::Builder builder;
    for (const SongObject& entry : entries) builder.add(entry);
    return builder.build();
}

// A queue of songs "s0", "s1", ... with the given index.
inline PlaybackState queuedState(int length, std::int64_t index) {
    PlaybackState state;
    SongQueue::Builder builder;
    for (int i = 0; i < length; ++i) builder.add(song("s" + std::to_string(i)));
    state.queue = builder.build();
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
