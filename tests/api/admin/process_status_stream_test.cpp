#include "api/admin/process_status_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/admin/dir_size.h"
#include "api/admin_fixture.h"
#include "api/recording_writer.h"
#include "api/source_driver.h"
#include "api/stream_share.h"
#include "cache/cache.h"
#include "jobs/storage_meter.h"
#include "testsupport/scratch_dir.h"

namespace auralcrate::api {
namespace {

using namespace std::chrono_literals;
using fixtures::RecordingWriter;
using fixtures::SourceDriver;
using nlohmann::json;

// The JSON of a "data: ..." chunk; nullopt for anything else.
std::optional<json> frameOf(const std::string& chunk) {
    if (!chunk.starts_with("data: ") || !chunk.ends_with("\n\n")) return std::nullopt;
    const json parsed = json::parse(chunk.substr(6), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

class ProcessStatusStreamTest : public fixtures::AdminTest {
protected:
    ProcessStatusStreamTest() {
        ::testsupport::writeFile(library.path() / "Artist" / "Album" / "song.opus", std::string(1234, 's'));
        config::Settings s;
        s.processedDir = library.path().string();
        EXPECT_TRUE(settings.set(s).ok());
    }
    ~ProcessStatusStreamTest() override { stopStream(); }

    void startStream(std::chrono::milliseconds running, std::chrono::milliseconds idle,
                     std::size_t acceptedWrites = std::numeric_limits<std::size_t>::max()) {
        context.statusStreamPeriods = {running, idle};
        // The library has been measured by the time the console looks, as
        // the application sees to at its start: frames send the last figure.
        (void)context.storageMeter->bytes(library.path().string());
        writer = std::make_unique<RecordingWriter>(acceptedWrites);
        streaming = std::make_unique<SourceDriver>(source(), *writer);
    }
    std::shared_ptr<ProcessStatusStream> source(const std::string& userId = "admin-id") {
        return makeProcessStatusStream(context, userId);
    }
    // The client leaves: the stream ends at once.
    void stopStream() {
        if (!streaming) return;
        writer->leave();
        streaming->join();
    }

    std::vector<json> framesOf(const std::vector<std::string>& chunks) {
        std::vector<json> frames;
        for (std::size_t i = 1; i < chunks.size(); ++i) {
            auto frame = frameOf(chunks[i]);
            EXPECT_TRUE(frame) << chunks[i];
            if (frame) frames.push_back(*frame);
        }
        return frames;
    }

    ::testsupport::ScratchDir library;
    std::unique_ptr<RecordingWriter> writer;
    std::unique_ptr<SourceDriver> streaming;
};

TEST_F(ProcessStatusStreamTest, OpensWithTheCommentAndAFrameAtOnce) {
    startStream(10ms, 1h, 2);
    const auto chunks = writer->waitFor(2);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], ": connected\n\n");
    const auto frame = frameOf(chunks[1]);
    ASSERT_TRUE(frame) << chunks[1];
    const json expectedStatus = json::parse(
        R"({"total":0,"processed":0,"failed":0,"current_file":"","running":false,"errors":null})");
    EXPECT_EQ((*frame)["status"], expectedStatus);
    EXPECT_EQ((*frame)["enrichStatus"]["running"], false);
    EXPECT_EQ((*frame)["normalizeStatus"]["running"], false);
    EXPECT_EQ((*frame)["readyCount"], 0);
    EXPECT_EQ((*frame)["pendingCount"], 0);
    EXPECT_EQ((*frame)["processingCount"], 0);
    EXPECT_EQ((*frame)["storageBytes"], 1234);
    // The frame's key order is the event's own.
    const std::string raw = chunks[1];
    EXPECT_LT(raw.find("\"status\""), raw.find("\"enrichStatus\""));
    EXPECT_LT(raw.find("\"normalizeStatus\""), raw.find("\"readyCount\""));
    EXPECT_LT(raw.find("\"processingCount\""), raw.find("\"storageBytes\""));
    stopStream();
    EXPECT_TRUE(streaming->over());
    EXPECT_EQ(jobStatus.subscriberCount(), 0u);
    EXPECT_EQ(cache.getInt(std::string(cache::kStorageBytesKey)), 1234);
}

TEST_F(ProcessStatusStreamTest, IdleStreamTicksWithFullFramesAndNoComments) {
    startStream(1h, 5ms, 5);
    const auto chunks = writer->waitFor(5);
    ASSERT_EQ(chunks.size(), 5u);
    for (const auto& frame : framesOf(chunks)) {
        EXPECT_EQ(frame["storageBytes"], 1234);
        EXPECT_EQ(frame["status"]["running"], false);
    }
    stopStream();
}

TEST_F(ProcessStatusStreamTest, RunningPassTicksFastWithoutStorageAndSlowsWhenItEnds) {
    startStream(5ms, 1h);
    writer->waitFor(2);
    jobStatus.updateStatus([](jobs::ProcessStatus& s) {
        s.running = true;
        s.total = 10;
        s.processed = 3;
        s.failed = 2;
        s.currentFile = "a.flac";
        s.errors = std::vector<std::string>{};
    });
    // No further update: only the running period's ticks can bring these frames.
    auto chunks = writer->waitFor(10);
    ASSERT_GE(chunks.size(), 10u);
    for (const auto& frame : framesOf(std::vector<std::string>(chunks.begin() + 2, chunks.end()))) {
        EXPECT_EQ(frame["status"]["running"], true);
        EXPECT_EQ(frame["processingCount"], 5);
        EXPECT_FALSE(frame.contains("storageBytes"));
    }

    jobStatus.updateStatus([](jobs::ProcessStatus& s) {
        s.running = false;
        s.currentFile = "Complete";
    });
    // Once an idle frame was sent, the idle period (an hour here) applies.
    bool idleFrameSeen = false;
    // The idle frame may already be the last one sent, so look before waiting.
    chunks = writer->chunks();
    for (int frames = 0; frames < 1000 && !idleFrameSeen; ++frames) {
        const auto last = frameOf(chunks.back());
        ASSERT_TRUE(last);
        if ((*last)["status"]["running"] == false) {
            EXPECT_EQ((*last)["storageBytes"], 1234);
            idleFrameSeen = true;
            break;
        }
        const std::size_t before = chunks.size();
        chunks = writer->waitFor(before + 1);
        ASSERT_GT(chunks.size(), before) << "no frame after the pass ended";
    }
    ASSERT_TRUE(idleFrameSeen);
    // The frame of the change itself may still follow a tick's idle frame;
    // after that, no 5 ms ticks come any more.
    std::this_thread::sleep_for(50ms);
    const std::size_t settled = writer->count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(writer->count(), settled);
}

TEST_F(ProcessStatusStreamTest, EnrichmentStepsSendFramesWithoutStorageWhileIngestStaysIdle) {
    startStream(5ms, 1h);
    writer->waitFor(2);
    jobStatus.updateEnrichStatus([](jobs::EnrichStatus& s) {
        s.running = true;
        s.total = 4;
        s.currentSong = "Artist - Song";
        s.mode = "all";
        s.provider = "auto";
    });
    const auto chunks = writer->waitFor(3);
    ASSERT_EQ(chunks.size(), 3u);
    const auto frame = frameOf(chunks[2]);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["enrichStatus"]["current_song"], "Artist - Song");
    EXPECT_EQ((*frame)["status"]["running"], false);
    EXPECT_EQ((*frame)["processingCount"], 0);
    EXPECT_FALSE(frame->contains("storageBytes"));
    // The ingest status decides the period: still the idle one.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(writer->count(), 3u);
}

// Every idle frame of every stream shows the storage figure, but the tree is
// walked once: the streams and the statistics route share the walk.
TEST_F(ProcessStatusStreamTest, StreamsAndTheStatisticsRouteShareOneWalk) {
    std::atomic<int> walks{0};
    context.storageMeter = std::make_shared<jobs::StorageMeter>([&](const std::string& folder) {
        ++walks;
        std::this_thread::sleep_for(100ms);  // a slow tree: callers pile up meanwhile
        return calculateDirSize(folder);
    });
    startStream(1h, 5ms, 12);
    RecordingWriter second(12);
    SourceDriver secondStream(source(), second);
    const auto stats = adminGet("/api/admin/stats");
    const auto firstChunks = writer->waitFor(12);
    const auto secondChunks = second.waitFor(12);
    secondStream.join();

    EXPECT_EQ(body(stats)["storageBytes"], 1234);
    ASSERT_EQ(firstChunks.size(), 12u);
    ASSERT_EQ(secondChunks.size(), 12u);
    // Frames made while the walk ran went without the figure instead of
    // waiting for it; the last ones carry it.
    for (const auto& chunks : {firstChunks, secondChunks}) {
        const auto frames = framesOf(chunks);
        for (const auto& frame : frames) {
            if (frame.contains("storageBytes")) {
                EXPECT_EQ(frame["storageBytes"], 1234);
            }
        }
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back()["storageBytes"], 1234);
    }
    EXPECT_EQ(walks, 1) << "22 frames and one statistics request within the freshness period";
}

TEST_F(ProcessStatusStreamTest, CountsReadySongsAndPendingFiles) {
    insertSong("s1", "ready");
    insertSong("s2", "ready");
    insertSong("s3", "processing");
    insertPending("p1", "/u/x.mp3", 1);
    startStream(1h, 1h, 2);
    const auto chunks = writer->waitFor(2);
    ASSERT_EQ(chunks.size(), 2u);
    const auto frame = frameOf(chunks[1]);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["readyCount"], 2);
    EXPECT_EQ((*frame)["pendingCount"], 1);
}

TEST_F(ProcessStatusStreamTest, ClientThatLeftEndsTheStreamAtTheNextWrite) {
    // Accepts the comment and the first frame, then fails like a closed connection.
    startStream(1h, 5ms, 2);
    streaming->join();
    EXPECT_FALSE(streaming->finished());
    EXPECT_EQ(writer->count(), 2u);
    EXPECT_EQ(jobStatus.subscriberCount(), 0u);
}

TEST_F(ProcessStatusStreamTest, ClientGoneBeforeTheCommentEndsAtOnce) {
    startStream(1h, 1h, 0);
    streaming->join();
    EXPECT_EQ(writer->count(), 0u);
    EXPECT_EQ(jobStatus.subscriberCount(), 0u);
}

TEST_F(ProcessStatusStreamTest, SubscribesForItsWholeLife) {
    startStream(1h, 1h);
    writer->waitFor(2);
    EXPECT_EQ(jobStatus.subscriberCount(), 1u);
    stopStream();
    EXPECT_EQ(jobStatus.subscriberCount(), 0u);
}

TEST_F(ProcessStatusStreamTest, PastItsShareAUsersOldestStreamEndsAndOtherUsersAreUntouched) {
    context.statusStreamPeriods = {1h, 1h};
    const std::size_t share = StreamShare::kStreamsPerUser;
    std::vector<std::unique_ptr<RecordingWriter>> writers;
    std::vector<std::unique_ptr<SourceDriver>> streams;
    const auto open = [&](const std::string& userId) {
        writers.push_back(std::make_unique<RecordingWriter>());
        RecordingWriter& out = *writers.back();
        streams.push_back(std::make_unique<SourceDriver>(source(userId), out));
        ASSERT_EQ(out.waitFor(2).size(), 2u);  // open: the comment and the first frame
    };
    open("other");
    for (std::size_t i = 0; i < share; ++i) open("admin-id");
    EXPECT_EQ(context.statusStreamShare.openCount("admin-id"), share);
    open("admin-id");  // one past the share

    streams[1]->join();  // the user's oldest stream has ended
    EXPECT_TRUE(writers[1]->ended());
    EXPECT_EQ(context.statusStreamShare.openCount("admin-id"), share);
    EXPECT_EQ(context.statusStreamShare.openCount("other"), 1u);
    for (std::size_t i = 0; i < writers.size(); ++i) {
        if (i != 1) {
            EXPECT_FALSE(writers[i]->ended()) << "stream " << i;
        }
    }
    EXPECT_EQ(jobStatus.subscriberCount(), share + 1);

    for (auto& out : writers) out->leave();
    streams.clear();
    EXPECT_EQ(jobStatus.subscriberCount(), 0u);
    EXPECT_EQ(context.statusStreamShare.openCount("admin-id"), 0u);
}

}  // namespace
}  // namespace auralcrate::api
