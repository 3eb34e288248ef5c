// The heap one user's playback can hold at worst: states at the size budget
// (which now covers the stored state and a pending command's state together,
// so a pending command at the budget beside a stored state at the budget is
// refused), and every stream of the user's share stalled on a frame of its own
// while commands keep coming.
//
// Heap bytes in use come from mallinfo2 (build without sanitizers).
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/playback/playback_stream.h"
#include "api/stream_share.h"
#include "playback/hub.h"
#include "playback/records_json.h"
#include "support/clock.h"

namespace {

using namespace auralcrate;
using nlohmann::json;

double heapMiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A state read as the route reads it, from text.
playback::PlaybackState readState(const std::string& text) {
    auto read = playback::readPlaybackCommandRequest("{\"state\":" + text + "}");
    if (!read || !read->state) {
        std::fprintf(stderr, "state not readable: %s\n",
                     read ? "over the budget" : read.error().message.c_str());
        std::exit(1);
    }
    return *read->state;
}

// Empty song objects: the most values, and so the most heap, per written byte.
std::string emptyObjectsState(std::size_t budget, const std::string& mark) {
    std::string text = "{\"currentSong\":{\"id\":\"" + mark + "\"},\"queue\":[";
    const std::size_t entries = (budget - mark.size() - 9) / 2;
    for (std::size_t i = 0; i < entries; ++i) text += i == 0 ? "{}" : ",{}";
    return text + "],\"queueIndex\":-1}";
}

// 10,000 song objects as the song lists send them.
std::string realisticState() {
    json queue = json::array();
    for (int i = 0; i < 10'000; ++i) {
        const std::string n = std::to_string(i);
        queue.push_back({{"id", "0b6c1c1e-5d7a-4c39-9d1e-" + std::string(12 - n.size(), '0') + n},
                         {"title", "A Song Title Of Usual Length " + n},
                         {"artist", "Some Artist feat. Another"},
                         {"album", "An Album Name"},
                         {"albumId", "7d1e5a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b"},
                         {"duration", 245},
                         {"coverUrl", "/api/cover/0b6c1c1e-5d7a-4c39-9d1e-3f0b7a1c2d3e"},
                         {"artists", json::array({{{"id", "5f2d1c3b-4a5e-4f6d-9c8b-7a6e5d4c3b2a"},
                                                   {"name", "Some Artist"},
                                                   {"isPrimary", true}},
                                                  {{"id", "6a3e2d4c-5b6f-4a7e-8d9c-8b7f6e5d4c3b"},
                                                   {"name", "Another"},
                                                   {"isPrimary", false}}})},
                         {"genres", json::array({"rock", "indie rock"})},
                         {"lufsIntegrated", -9.3},
                         {"lufsTruePeak", -0.8}});
    }
    return json{{"queue", queue}, {"queueIndex", 0}}.dump();
}

// A stream whose client took the comment and the first frame and then stopped
// reading: the server holds the texts of the write in flight and steps the
// source no more, so whatever follows waits in its queue.
struct StalledStream {
    std::shared_ptr<api::PlaybackStream> source;
    std::vector<http::StreamText> unread;
};

playback::PlaybackCommandRequest command(const std::string& device, const std::string& word,
                                         playback::PlaybackState state) {
    playback::PlaybackCommandRequest request;
    request.deviceId = device;
    request.command = word;
    request.state = std::move(state);
    return request;
}

}  // namespace

int main() {
    const std::size_t budget = playback::kMaxStateSongBytes;
    const std::string user = "u1";

    const std::string realistic = realisticState();
    double before = heapMiB();
    playback::PlaybackState realisticState = readState(realistic);
    std::printf("10,000 song objects: %.2f MiB as written (budget %.2f MiB), %.1f MiB on the heap\n",
                static_cast<double>(playback::songObjectsWrittenSize(realisticState)) / (1024.0 * 1024.0),
                static_cast<double>(budget) / (1024.0 * 1024.0), heapMiB() - before);
    realisticState = {};

    before = heapMiB();
    playback::PlaybackState worstState = readState(emptyObjectsState(budget, "probe"));
    const double heldMiB = heapMiB() - before;
    std::printf("worst state at the budget (empty song objects): %zu written bytes, %.1f MiB on the heap\n",
                playback::songObjectsWrittenSize(worstState), heldMiB);
    worstState = {};

    const double start = heapMiB();
    SystemClock clock;
    playback::PlaybackHub hub(clock);
    api::StreamPlaces places;
    api::StreamShare share{places};
    // The stored state and a pending command's state, which share the budget.
    const std::size_t half = budget / 2;
    hub.applyCommand(user, command("A", "sync", readState(emptyObjectsState(half, "stored"))));
    hub.applyCommand(user, command("B", "pause", readState(emptyObjectsState(half, "pending"))));
    const double session = heapMiB() - start;

    // Every stream of the share stalls on a frame of its own.
    std::vector<StalledStream> streams;
    for (std::size_t i = 0; i < api::StreamShare::kStreamsPerUser; ++i) {
        StalledStream stream{
            std::make_shared<api::PlaybackStream>(hub, share, api::PlaybackStreamOpening{user, "", "", ""},
                                                  api::PlaybackStreamPeriods{std::chrono::hours(1)}),
            {}};
        stream.source->open(http::StreamLink{.wake = [] {}, .end = [] {}});
        const auto now = std::chrono::steady_clock::now();
        (void)stream.source->next(now);  // the comment and the first frame, read
        hub.applyCommand(user,
                         command("B", "seek", readState(emptyObjectsState(half, "s" + std::to_string(i)))));
        stream.unread = stream.source->next(now).send;
        streams.push_back(std::move(stream));
        if (std::getenv("PLAYBACK_MEMORY_STEPS"))
            std::printf("  stream %zu stalled: %.1f MiB\n", i, heapMiB() - start);
    }
    const double stalled = heapMiB() - start;
    double peak = stalled;
    for (int i = 0; i < 50; ++i) {
        hub.applyCommand(
            user, command(i % 2 ? "A" : "B", "sync", readState(emptyObjectsState(half, std::to_string(i)))));
        peak = std::max(peak, heapMiB() - start);
    }
    const double after = heapMiB() - start;
    std::printf("session with stored and pending states filling the budget: %.1f MiB\n", session);
    std::printf("with %zu stalled streams, each on its own frame: %.1f MiB\n",
                api::StreamShare::kStreamsPerUser, stalled);
    std::printf(
        "after 50 more commands filling the budget: %.1f MiB (highest seen between commands %.1f MiB)\n",
        after, peak);

    streams.clear();
    std::printf("after the streams ended: %.1f MiB\n", heapMiB() - start);
    return 0;
}
