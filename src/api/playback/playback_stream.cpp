#include "api/playback/playback_stream.h"

#include "api/playback/session_text.h"

namespace auralcrate::api {
namespace {

using SteadyClock = std::chrono::steady_clock;
using playback::SessionSnapshot;
using playback::Snapshot;
using playback::SnapshotQueue;

constexpr std::string_view kFramePrefix = "data: ";
constexpr std::string_view kFrameSuffix = "\n\n";
constexpr const char* kConnected = ": connected\n\n";
constexpr const char* kPing = ": ping\n\n";

// Writes the snapshot's frame holding only the text: the session's copy can
// go while a slow client reads.
bool writeFrame(http::StreamWriter& out, Snapshot snapshot) {
    const std::shared_ptr<const std::string> frame = playbackFrame(snapshot);
    snapshot.reset();
    return out.write(*frame);
}

}  // namespace

std::shared_ptr<const std::string> playbackFrame(const Snapshot& snapshot) {
    return snapshot->encodedOnce([](const SessionSnapshot& s) {
        return playbackSessionText(s.session(), s.devices(), kFramePrefix, kFrameSuffix);
    });
}

std::string_view playbackFrameJson(const std::string& frame) {
    return std::string_view(frame).substr(kFramePrefix.size(),
                                          frame.size() - kFramePrefix.size() - kFrameSuffix.size());
}

void runPlaybackStream(playback::PlaybackHub& hub, StreamShare& share, const PlaybackStreamOpening& opening,
                       PlaybackStreamPeriods periods, http::StreamWriter& out) {
    playback::PlaybackSubscription subscription = hub.subscribe(opening.userId);
    // Losing the place wakes the wait for the next snapshot and fails the
    // write the stream may be blocked in.
    const StreamShare::Place place = share.enter(opening.userId, opening.sessionId,
                                                 [queue = subscription.sharedQueue(), end = out.ender()] {
                                                     queue->close();
                                                     end();
                                                 });
    // A client that has gone ends the wait at once, so its place is free.
    out.whenGone([queue = subscription.sharedQueue()] { queue->close(); });
    // Subscribed first, so a change made while the stream opens is not missed;
    // the stream's own registration reaches its queue too and is sent once.
    Snapshot first = opening.deviceId.empty()
                         ? hub.getSession(opening.userId)
                         : hub.registerDevice(opening.userId, opening.deviceId, opening.deviceName);
    subscription.queue().dropIfWaiting(first);
    const auto period = periods.ping;
    auto nextPing = SteadyClock::now() + period;
    if (!out.write(kConnected) || !writeFrame(out, std::move(first))) return;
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
        if (popped == SnapshotQueue::Pop::Snapshot && !writeFrame(out, std::move(snapshot))) return;
    }
}

}  // namespace auralcrate::api
