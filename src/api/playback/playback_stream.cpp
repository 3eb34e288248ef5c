#include "api/playback/playback_stream.h"

namespace auralcrate::api {
namespace {

using SteadyClock = std::chrono::steady_clock;
using playback::SessionSnapshot;
using playback::Snapshot;
using playback::SnapshotQueue;

constexpr const char* kConnected = ": connected\n\n";
constexpr const char* kPing = ": ping\n\n";

}  // namespace

const std::string& playbackFrame(const Snapshot& snapshot) {
    return snapshot->encodedOnce(
        [](const SessionSnapshot& s) { return "data: " + http::dumpJson(s.toJson()) + "\n\n"; });
}

void runPlaybackStream(playback::PlaybackHub& hub, const std::string& userId, const Snapshot& first,
                       PlaybackStreamPeriods periods, http::StreamWriter& out) {
    playback::PlaybackSubscription subscription = hub.subscribe(userId);
    const auto period = periods.ping;
    auto nextPing = SteadyClock::now() + period;
    if (!out.write(kConnected) || !out.write(playbackFrame(first))) return;
    for (;;) {
        // Pings keep their rate while frames flow: a due ping goes first.
        if (SteadyClock::now() >= nextPing) {
            if (!out.write(kPing)) return;
            // Like a ticker, pings missed by a slow write are not made up for.
            while (nextPing <= SteadyClock::now()) nextPing += period;
            continue;
        }
        Snapshot snapshot;
        const auto popped = subscription.queue().popUntil(nextPing, snapshot);
        if (popped == SnapshotQueue::Pop::Closed) return;
        if (popped == SnapshotQueue::Pop::Snapshot && !out.write(playbackFrame(snapshot))) return;
    }
}

}  // namespace auralcrate::api
