#include "playback/state_rules.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace auralcrate::playback {
namespace {

std::int64_t queueLength(const PlaybackState& state) {
    return static_cast<std::int64_t>(state.queue.size());
}

bool indexesAnEntry(const PlaybackState& state) {
    return state.queueIndex >= 0 && state.queueIndex < queueLength(state);
}

// The indexed entry becomes the current song; it shares the queue's text.
void takeIndexedEntry(PlaybackState& state) {
    state.currentSong = state.queue.at(static_cast<std::size_t>(state.queueIndex));
}

// Makes the indexed entry current, or finds the current song's entry when no
// entry is indexed.
void alignCurrentSong(PlaybackState& state) {
    if (indexesAnEntry(state)) return takeIndexedEntry(state);
    if (!state.currentSong.present() || state.queue.empty()) return;
    if (auto found = state.queue.findId(state.currentSong.idText()))
        state.queueIndex = static_cast<std::int64_t>(*found);
}

void clampValues(PlaybackState& state) {
    state.volume = std::clamp(state.volume, 0.0, 1.0);
    state.duration = std::max(state.duration, 0.0);
    state.currentTime = std::max(state.currentTime, 0.0);
    if (state.duration > 0 && state.currentTime > state.duration) state.currentTime = state.duration;
}

void moveTo(PlaybackState& state, std::int64_t index) {
    state.queueIndex = index;
    takeIndexedEntry(state);
    state.currentTime = 0;
    state.isPlaying = true;
}

// Step 2 of a command: the command word acting on the working state.
void runCommandWord(PlaybackState& next, const PlaybackCommandRequest& request) {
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
}

}  // namespace

PlaybackState normalizePlaybackState(PlaybackState state) {
    const std::int64_t length = queueLength(state);
    if (state.queueIndex < -1) state.queueIndex = -1;
    if (length == 0) {
        state.queueIndex = -1;
    } else if (state.queueIndex >= length) {
        state.queueIndex = length - 1;
    }
    alignCurrentSong(state);
    clampValues(state);
    return state;
}

PlaybackState applyPlaybackCommand(const PlaybackState& state, const PlaybackCommandRequest& request) {
    PlaybackState next = request.state ? normalizePlaybackState(*request.state) : state;
    runCommandWord(next, request);
    return normalizePlaybackState(std::move(next));
}

PlaybackState applyStatelessCommand(const PlaybackState& normalized, const PlaybackCommandRequest& request) {
    PlaybackState next = normalized;
    runCommandWord(next, request);
    // What the final normalisation does to a normalised state whose index
    // only a move changed: the indexed entry is current, values are clamped.
    if (indexesAnEntry(next)) takeIndexedEntry(next);
    clampValues(next);
    return next;
}

}  // namespace auralcrate::playback
