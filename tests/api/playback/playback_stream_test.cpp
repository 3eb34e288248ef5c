#include "api/playback/playback_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/playback/session_text.h"
#include "api/recording_writer.h"
#include "api/source_driver.h"
#include "api/stream_share.h"
#include "playback/hub.h"
#include "support/clock.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::api {
namespace {

using namespace std::chrono_literals;
using auralcrate::playback::PlaybackCommandRequest;
using auralcrate::playback::PlaybackHub;
using auralcrate::playback::Snapshot;
using fixtures::RecordingWriter;
using fixtures::SourceDriver;
using nlohmann::json;

constexpr const char* kUser = "u1";

std::optional<json> frameOf(const std::string& chunk) {
    if (!chunk.starts_with("data: ") || !chunk.ends_with("\n\n")) return std::nullopt;
    json parsed = json::parse(chunk.substr(6, chunk.size() - 8), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::vector<std::int64_t> revisionsOf(const std::vector<std::string>& chunks) {
    std::vector<std::int64_t> revisions;
    for (const auto& chunk : chunks)
        if (auto frame = frameOf(chunk)) revisions.push_back((*frame)["revision"].get<std::int64_t>());
    return revisions;
}

PlaybackCommandRequest seekTo(double position) {
    PlaybackCommandRequest request;
    request.deviceId = "A";
    request.command = "sync";
    request.state.emplace();
    request.state->currentTime = position;
    return request;
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// A client that reads the stream's opening and then stops reading: its
// write of the next event blocks until release(). Records events, as
// RecordingWriter does.
class StalledWriter final : public fixtures::StreamClient {
public:
    bool write(const std::string& data) override {
        std::unique_lock lock(mutex_);
        if (chunks_.size() >= 2 && partial_.empty() && !released_) {
            blocked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        if (gone_) return false;
        partial_ += data;
        if (partial_.ends_with("\n\n")) chunks_.push_back(std::exchange(partial_, {}));
        changed_.notify_all();
        return true;
    }
    bool waitBlocked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return blocked_; });
    }
    // Ending it from elsewhere fails the blocked write and every later one.
    void interrupt() override { release(true); }
    // Reading resumes; with leave the client goes at its next write.
    void release(bool leave) {
        std::lock_guard lock(mutex_);
        released_ = true;
        gone_ = leave;
        changed_.notify_all();
    }
    std::vector<std::string> chunks() {
        std::lock_guard lock(mutex_);
        return chunks_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> chunks_;
    std::string partial_;
    bool blocked_ = false;
    bool released_ = false;
    bool gone_ = false;
};

class PlaybackStreamTest : public ::testing::Test {
protected:
    ~PlaybackStreamTest() override {
        for (auto& writer : writers) writer->leave();
        // A test that stops early may leave a stream blocked in a stalled write.
        for (auto& writer : stalledWriters) writer->release(true);
        streams.clear();
    }

    RecordingWriter& open(std::chrono::milliseconds ping = 1h, const std::string& deviceId = "") {
        writers.push_back(std::make_unique<RecordingWriter>());
        RecordingWriter& writer = *writers.back();
        startOn(writer, ping, deviceId);
        return writer;
    }
    // A stream whose client reads its opening and then stops reading.
    StalledWriter& openStalled() {
        stalledWriters.push_back(std::make_unique<StalledWriter>());
        StalledWriter& writer = *stalledWriters.back();
        startOn(writer);
        return writer;
    }
    void startOn(fixtures::StreamClient& writer, std::chrono::milliseconds ping = 1h,
                 std::string deviceId = "") {
        const std::size_t before = hub.subscriberCount(kUser);
        streams.push_back(std::make_unique<SourceDriver>(source(ping, deviceId), writer));
        ASSERT_TRUE(eventually([&] { return hub.subscriberCount(kUser) > before; }));
    }
    std::shared_ptr<PlaybackStream> source(std::chrono::milliseconds ping = 1h, std::string deviceId = "") {
        return std::make_shared<PlaybackStream>(hub, share, PlaybackStreamOpening{kUser, deviceId, "", ""},
                                                PlaybackStreamPeriods{ping});
    }

    testsupport::ManualClock clock;
    PlaybackHub hub{clock};
    // Places without a process-wide cap: only the user's share counts here.
    StreamPlaces places{std::numeric_limits<std::size_t>::max()};
    StreamShare share{places};
    std::vector<std::unique_ptr<RecordingWriter>> writers;
    std::vector<std::unique_ptr<StalledWriter>> stalledWriters;
    // After the clients: the streams end before their clients go.
    std::vector<std::unique_ptr<SourceDriver>> streams;
};

TEST_F(PlaybackStreamTest, OpensWithTheCommentAndTheFirstSnapshot) {
    RecordingWriter& writer = open();
    const auto chunks = writer.waitFor(2);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], ": connected\n\n");
    const Snapshot snapshot = hub.getSession(kUser);
    EXPECT_EQ(chunks[1], "data: " + playbackSessionPart(snapshot->session()) +
                             playbackDevicesPart(snapshot->devices()) + "\n\n");
}

TEST_F(PlaybackStreamTest, SendsEveryPublishedSnapshotAsOneFrame) {
    RecordingWriter& writer = open();
    // A snapshot published while the stream opens would be its first frame.
    ASSERT_EQ(writer.waitFor(2).size(), 2u);
    // A client that keeps up gets every snapshot.
    for (int i = 1; i <= 3; ++i) {
        hub.applyCommand(kUser, seekTo(i * 10));
        ASSERT_EQ(writer.waitFor(static_cast<std::size_t>(i) + 2).size(), static_cast<std::size_t>(i) + 2);
    }
    const auto chunks = writer.chunks();
    EXPECT_EQ(revisionsOf(chunks), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ((*frameOf(chunks[4]))["state"]["currentTime"], 30.0);
}

TEST_F(PlaybackStreamTest, RegistrationReachesTheOtherStreams) {
    hub.applyCommand(kUser, seekTo(5));
    RecordingWriter& writer = open();
    writer.waitFor(2);
    hub.registerDevice(kUser, "B", "Phone");
    const auto chunks = writer.waitFor(3);
    ASSERT_EQ(chunks.size(), 3u);
    const auto frame = frameOf(chunks[2]);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["revision"], 1);
    bool listed = false;
    for (const auto& device : (*frame)["devices"]) listed |= device["id"] == "B" && device["name"] == "Phone";
    EXPECT_TRUE(listed) << chunks[2];
}

TEST_F(PlaybackStreamTest, PingsWhileIdle) {
    RecordingWriter& writer = open(30ms);
    const auto chunks = writer.waitFor(5);
    ASSERT_EQ(chunks.size(), 5u);
    for (std::size_t i = 2; i < chunks.size(); ++i) EXPECT_EQ(chunks[i], ": ping\n\n");
}

TEST_F(PlaybackStreamTest, PingsKeepTheirRateWhileFramesFlow) {
    RecordingWriter& writer = open(100ms);
    const auto end = std::chrono::steady_clock::now() + 450ms;
    for (int i = 1; std::chrono::steady_clock::now() < end; ++i) {
        hub.applyCommand(kUser, seekTo(i));
        std::this_thread::sleep_for(10ms);
    }
    std::size_t pings = 0;
    for (const auto& chunk : writer.chunks()) pings += chunk == ": ping\n\n";
    // A ping period restarted by every frame would give none.
    EXPECT_GE(pings, 3u);
    EXPECT_LE(pings, 5u);
}

TEST_F(PlaybackStreamTest, ADepartedClientEndsTheStreamAtItsNextWrite) {
    RecordingWriter& writer = open();
    writer.waitFor(2);
    hub.registerDevice(kUser, "A", "Laptop");
    writer.waitFor(3);
    writer.leaveUnnoticed();
    EXPECT_EQ(hub.subscriberCount(kUser), 1u);
    hub.applyCommand(kUser, seekTo(3));
    EXPECT_TRUE(eventually([&] { return hub.subscriberCount(kUser) == 0; }));
    // The device stays listed until the prune.
    EXPECT_EQ(hub.getSession(kUser)->devices().size(), 1u);
}

TEST_F(PlaybackStreamTest, AClientSeenLeavingEndsTheStreamWithoutAWrite) {
    RecordingWriter& writer = open();
    writer.waitFor(2);
    writer.leave();
    EXPECT_TRUE(eventually([&] { return hub.subscriberCount(kUser) == 0; }));
    EXPECT_EQ(writer.count(), 2u);
}

TEST_F(PlaybackStreamTest, AClientThatLeavesBeforeTheFirstFrameIsCancelled) {
    RecordingWriter writer(1);  // takes ": connected" only
    SourceDriver(source(PlaybackStreamPeriods{}.ping), writer).join();
    EXPECT_EQ(hub.subscriberCount(kUser), 0u);
    EXPECT_EQ(writer.count(), 1u);
}

TEST_F(PlaybackStreamTest, AStalledClientLosesSnapshotsWithoutHoldingUpOthers) {
    StalledWriter& stalled = openStalled();
    RecordingWriter& reading = open();
    // Both have their opening before the first command: a snapshot published
    // while a stream opens is its first frame and would replace revision 0.
    ASSERT_TRUE(eventually([&] { return stalled.chunks().size() == 2; }));
    ASSERT_EQ(reading.waitFor(2).size(), 2u);
    hub.applyCommand(kUser, seekTo(1));
    ASSERT_TRUE(stalled.waitBlocked());  // holding the frame of revision 1
    // Frames coalesce: the next command must find revision 1 sent already.
    ASSERT_EQ(reading.waitFor(3).size(), 3u);
    for (int i = 2; i <= 10; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(hub.applyCommand(kUser, seekTo(i)).snapshot->session().revision, i);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "command " << i;
        // The reading client keeps up: it has each frame before the next command.
        ASSERT_EQ(reading.waitFor(static_cast<std::size_t>(i) + 2).size(), static_cast<std::size_t>(i) + 2);
    }
    const auto all = reading.chunks();
    EXPECT_EQ(revisionsOf(all), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    stalled.release(false);
    // The frame it was writing, then only the latest: the rest coalesced.
    ASSERT_TRUE(eventually([&] { return stalled.chunks().size() >= 4; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(revisionsOf(stalled.chunks()), (std::vector<std::int64_t>{0, 1, 10}));
    stalled.release(true);
    hub.registerDevice(kUser, "wake", "");
    streams.front()->join();
    EXPECT_FALSE(streams.front()->finished());
}

TEST_F(PlaybackStreamTest, AStalledStreamHoldsOneSnapshotWhateverTheNumberOfCommands) {
    StalledWriter& stalled = openStalled();
    ASSERT_TRUE(eventually([&] { return stalled.chunks().size() == 2; }));
    hub.applyCommand(kUser, seekTo(1));
    ASSERT_TRUE(stalled.waitBlocked());  // writing the frame of revision 1
    std::vector<std::weak_ptr<const playback::SessionSnapshot>> published;
    for (int i = 2; i <= 500; ++i) published.push_back(hub.applyCommand(kUser, seekTo(i)).snapshot);
    std::size_t alive = 0;
    for (const auto& snapshot : published) alive += !snapshot.expired();
    // Only the latest waits for the stream; the one it is writing is held as its frame text only.
    EXPECT_EQ(alive, 1u);
    EXPECT_FALSE(published.back().expired());
    stalled.release(true);
    streams.front()->join();
    EXPECT_EQ(hub.subscriberCount(kUser), 0u);
}

TEST_F(PlaybackStreamTest, PastTheShareTheUsersOldestStreamEndsEvenWhenItsWriteIsBlocked) {
    StalledWriter& oldest = openStalled();
    ASSERT_TRUE(eventually([&] { return oldest.chunks().size() == 2; }));
    hub.applyCommand(kUser, seekTo(1));
    ASSERT_TRUE(oldest.waitBlocked());
    for (std::size_t i = 1; i < StreamShare::kStreamsPerUser; ++i) open();
    EXPECT_EQ(share.openCount(kUser), StreamShare::kStreamsPerUser);
    // One past the share (its subscription may replace the oldest's at once).
    writers.push_back(std::make_unique<RecordingWriter>());
    RecordingWriter& newest = *writers.back();
    streams.push_back(std::make_unique<SourceDriver>(source(), newest));
    EXPECT_EQ(newest.waitFor(2).size(), 2u);
    streams.front()->join();  // the blocked write failed and the stream ended
    EXPECT_FALSE(streams.front()->finished());
    EXPECT_EQ(share.openCount(kUser), StreamShare::kStreamsPerUser);
    EXPECT_EQ(hub.subscriberCount(kUser), StreamShare::kStreamsPerUser);
    for (const auto& writer : writers) EXPECT_FALSE(writer->ended());
}

// Remembers where the bytes of each frame's first chunk lay: frames that are
// one text shared by every stream arrive from the same address. A stalling
// one stops reading within its first frame, so the stream holds that text.
class AddressWriter final : public fixtures::StreamClient {
public:
    enum class Reads { All, StallsInTheFirstFrame };
    explicit AddressWriter(Reads reads = Reads::All) : reads_(reads) {}

    bool write(const std::string& data) override {
        std::unique_lock lock(mutex_);
        if (reads_ == Reads::StallsInTheFirstFrame && !frames_.empty())
            changed_.wait(lock, [&] { return left_; });
        if (left_) return false;
        if (data.starts_with("data: ")) frames_.push_back(data.data());
        changed_.notify_all();
        return true;
    }
    void interrupt() override {
        std::lock_guard lock(mutex_);
        left_ = true;
        changed_.notify_all();
    }
    void leave() {
        interrupt();
        seenLeaving();
    }
    std::vector<const char*> waitForFrames(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return frames_.size() >= n; });
        return frames_;
    }

private:
    const Reads reads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<const char*> frames_;
    bool left_ = false;
};

TEST_F(PlaybackStreamTest, EveryStreamOfTheUserSendsTheSameFrame) {
    std::vector<std::unique_ptr<AddressWriter>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::make_unique<AddressWriter>());
        startOn(*readers.back());
        ASSERT_EQ(readers.back()->waitForFrames(1).size(), 1u);
    }
    const Snapshot snapshot = hub.applyCommand(kUser, seekTo(7)).snapshot;
    const std::shared_ptr<const std::string> frame = playbackFrame(snapshot).session;
    for (auto& reader : readers) {
        const auto frames = reader->waitForFrames(2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1], frame->data());
    }
    // The same text again for the same snapshot; the reply shares its encoding.
    EXPECT_EQ(playbackFrame(snapshot).session, frame);
    EXPECT_EQ(playbackReplyJson(snapshot),
              playbackSessionPart(snapshot->session()) + playbackDevicesPart(snapshot->devices()));
    for (auto& reader : readers) reader->leave();
    streams.clear();
    EXPECT_EQ(hub.subscriberCount(kUser), 0u);
}

TEST_F(PlaybackStreamTest, StalledStreamsOpenedForDevicesAtOneRevisionShareTheOpeningFrame) {
    playback::PlaybackCommandRequest stored = seekTo(3);
    stored.state->queue = [] {
        playback::SongQueue::Builder queue;
        for (int i = 0; i < 1000; ++i) queue.addCompact(R"({"id":"s)" + std::to_string(i) + R"("})");
        return queue.build();
    }();
    hub.applyCommand(kUser, stored);
    std::vector<std::unique_ptr<AddressWriter>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(std::make_unique<AddressWriter>(AddressWriter::Reads::StallsInTheFirstFrame));
        startOn(*readers.back(), 1h, "tab-" + std::to_string(i));
        ASSERT_EQ(readers.back()->waitForFrames(1).size(), 1u);
    }
    // Each opening lists one more device, at the same revision: the session's
    // text, which every stalled stream holds, is one object for all of them.
    const char* opening = readers[0]->waitForFrames(1)[0];
    for (std::size_t i = 1; i < readers.size(); ++i) EXPECT_EQ(readers[i]->waitForFrames(1)[0], opening) << i;
    // The reply at that revision is written from the same text.
    const Snapshot now = hub.getSession(kUser);
    EXPECT_EQ(playbackFrame(now).session->data(), opening);
    EXPECT_NE(playbackReplyJson(now).find(R"("devices":[)"), std::string::npos);
    for (auto& reader : readers) reader->leave();
    streams.clear();
}

TEST_F(PlaybackStreamTest, AStalledStreamHoldsOnlyTheFrameItWritesAndTheLatest) {
    StalledWriter& stalled = openStalled();
    RecordingWriter& reading = open();
    ASSERT_TRUE(eventually([&] { return stalled.chunks().size() == 2; }));
    ASSERT_EQ(reading.waitFor(2).size(), 2u);
    std::weak_ptr<const std::string> written =
        playbackFrame(hub.applyCommand(kUser, seekTo(1)).snapshot).session;
    ASSERT_TRUE(stalled.waitBlocked());
    // Frames coalesce: each command must find the one before it sent already.
    ASSERT_EQ(reading.waitFor(3).size(), 3u);
    std::vector<std::weak_ptr<const std::string>> frames;
    for (int i = 2; i <= 20; ++i) {
        frames.push_back(playbackFrame(hub.applyCommand(kUser, seekTo(i)).snapshot).session);
        // Sent by the reading stream, which then lets its frame go.
        ASSERT_EQ(reading.waitFor(static_cast<std::size_t>(i) + 2).size(), static_cast<std::size_t>(i) + 2);
    }
    ASSERT_TRUE(eventually([&] {
        std::size_t alive = 0;
        for (const auto& frame : frames) alive += !frame.expired();
        return alive == 1;
    }));
    EXPECT_FALSE(frames.back().expired());  // waiting for the stalled stream, in its snapshot
    EXPECT_FALSE(written.expired());        // the one its write still holds
    stalled.release(true);
    streams.front()->join();
    EXPECT_TRUE(written.expired());  // let go with the stream
}

TEST_F(PlaybackStreamTest, AStreamWithADeviceRegistersItWhenItOpens) {
    RecordingWriter& writer = open(1h, "tab-1");
    const auto chunks = writer.waitFor(2);
    ASSERT_EQ(chunks.size(), 2u);
    const auto first = frameOf(chunks[1]);
    ASSERT_TRUE(first);
    ASSERT_EQ((*first)["devices"].size(), 1u);
    EXPECT_EQ((*first)["devices"][0]["id"], "tab-1");
}

}  // namespace
}  // namespace auralcrate::api
