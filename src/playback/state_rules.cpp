#include "playback/state_rules.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace auralcrate::playback {
namespace {

std::int64_t queueLength(const PlaybackState& state) {
    return static_cast<std::int64_t>(state.queue.size());
}

// Makes the indexed entry current, or finds the current song's entry when no
// entry is indexed.
void alignCurrentSong(PlaybackState& state) {
    const std::int64_t length = queueLength(state);
    if (state.queueIndex >= 0 && state.queueIndex < length) {
        state.currentSong = state.queue[static_cast<std::size_t>(state.queueIndex)];
        return;
    }
    if (state.currentSong.is_null() || length == 0) return;
    const std::string wanted = songIdText(state.currentSong);
    for (std::int64_t i = 0; i < length; ++i) {
        if (songIdText(state.queue[static_cast<std::size_t>(i)]) == wanted) {
            state.queueIndex = i;
            return;
        }
    }
}

void moveTo(PlaybackState& state, std::int64_t index) {
    state.queueIndex = index;
    state.currentSong = state.queue[static_cast<std::size_t>(index)];
    state.currentTime = 0;
    state.isPlaying = true;
}

}  // namespace

std::string songIdText(const nlohmann::json& song) {
    if (!song.is_object()) return "";
    auto id = song.find("id");
    if (id == song.end() || !id->is_string()) return "";
    return id->get<std::string>();
}

PlaybackState normalizePlaybackState(PlaybackState state) {
    const std::int64_t length = queueLength(state);
    if (state.queueIndex < -1) state.queueIndex = -1;
    if (length == 0) {
        state.queueIndex = -1;
    } else if (state.queueIndex >= length) {
        state.queueIndex = length - 1;
    }
    alignCurrentSong(state);
    state.volume = std::clamp(state.volume, 0.0, 1.0);
    state.duration = std::max(state.duration, 0.0);
    state.currentTime = std::max(state.currentTime, 0.0);
    if (state.duration > 0 && state.currentTime > state.duration) state.currentTime = state.duration;
    return state;
}

PlaybackState applyPlaybackCommand(const PlaybackState& state, const PlaybackCommandRequest& request) {
    PlaybackState next = request.state ? normalizePlaybackState(*request.state) : state;
    const std::string& command = request.command;
    const std::int64_t length = queueLength(next);
    if (command == "play") {
        next.isPlaying = true;
    } else if (command == "pause") {
        next.isPlaying = false;
    } else if (command == "next") {
        if (length == 0 || next.queueIndex >= length - 1) {
            next.isPlaying = false;
        } else {
            moveTo(next, next.queueIndex + 1);
        }
    } else if (command == "previous") {
        if (length > 0 && next.queueIndex > 0) {
            moveTo(next, next.queueIndex - 1);
        } else {
            next.currentTime = 0;
        }
    } else if (command == "seek") {
        if (request.position) next.currentTime = *request.position;
    } else if (command == "set_volume") {
        if (request.volume) next.volume = *request.volume;
    } else if (command == "set_muted") {
        if (request.muted) next.muted = *request.muted;
    }
    return normalizePlaybackState(std::move(next));
}

}  // namespace auralcrate::playback
