#include "api/playback/playback_stream.h"

#include "api/playback/session_text.h"

namespace auralcrate::api {
namespace {

using playback::SessionSnapshot;
using playback::Snapshot;
using playback::SnapshotQueue;

constexpr std::string_view kFramePrefix = "data: ";
constexpr std::string_view kFrameSuffix = "\n\n";
// Built once: every stream sends the same texts.
const http::StreamText& connectedText() {
    static const http::StreamText text = http::streamText(": connected\n\n");
    return text;
}
const http::StreamText& pingText() {
    static const http::StreamText text = http::streamText(": ping\n\n");
    return text;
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

void PlaybackStream::open(const http::StreamLink& link) {
    subscription_.emplace(hub_.subscribe(opening_.userId, opening_.deviceId));
    // Losing the place ends the stream at once, also while a write to a
    // client that reads nothing is pending.
    place_.emplace(share_.enter(opening_.userId, opening_.sessionId, link.end));
    // Subscribed first, so a change made while the stream opens is not missed;
    // the stream's own registration reaches its queue too and is sent once.
    first_ = opening_.deviceId.empty()
                 ? hub_.getSession(opening_.userId)
                 : hub_.registerDevice(opening_.userId, opening_.deviceId, opening_.deviceName);
    subscription_->queue().dropIfWaiting(first_);
    subscription_->queue().onOffer(link.wake);
}

http::StreamStep PlaybackStream::next(http::StreamStep::Clock::time_point now) {
    http::StreamStep step;
    if (!started_) {
        started_ = true;
        nextPing_ = now + periods_.ping;
        // Only the text stays: the session's copy can go while a slow client reads.
        step.send = {connectedText(), playbackFrame(std::exchange(first_, nullptr))};
        step.stepAgainAt = nextPing_;
        return step;
    }
    // Pings keep their rate while frames flow: a due ping goes first.
    if (now >= nextPing_) {
        step.send.push_back(pingText());
        // Like a ticker, pings missed by a slow write are not made up for.
        while (nextPing_ <= now) nextPing_ += periods_.ping;
    }
    Snapshot snapshot;
    const auto taken = subscription_->queue().tryTake(snapshot);
    if (taken == SnapshotQueue::Take::Closed) {
        step.end = true;
        return step;
    }
    if (taken == SnapshotQueue::Take::Snapshot)
        step.send.push_back(playbackFrame(std::exchange(snapshot, nullptr)));
    step.stepAgainAt = nextPing_;
    return step;
}

}  // namespace auralcrate::api
