// Playback sync under load: how fast a command's snapshot reaches every open
// stream of the user, and whether a stream that stops reading slows anyone.
//
// Starts the application in a temporary folder on a free port, registers a
// user and opens 10 playback streams with device ids. The first device then
// sends "sync" commands one at a time, each with a changed state (a 200-entry
// queue; the request body is about 97 KB) and its own "X-Forwarded-For" (the rate limiter allows
// 600 requests a minute per address). For each command it measures the reply
// and the time until the command's revision has arrived on every stream.
// Then it repeats with one stream that no longer reads: the commands and the 9
// other streams must stay within 1.2 times the first run's p99, and the
// process's resident memory must stay flat.
//
//   bench_playback [commands=1000]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "loopback_client.h"

namespace {

namespace fs = std::filesystem;
using namespace auralcrate;
using SteadyClock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kStreams = 10;
constexpr int kQueueLength = 200;
// Commands sent before the first measured run; their timings are thrown away.
constexpr int kWarmUp = 50;
// Only printed beside the ratios as the target; exceeding it does not change the exit status.
constexpr double kAllowedRatio = 1.2;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

std::string nextForwardedFor() {
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t n = ++counter;
    return "X-Forwarded-For: 10." + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) +
           "." + std::to_string(n & 255) + "\r\n";
}

// Finds the first "revision" key by text search instead of parsing the large snapshot; 11 is the
// length of the key with its quotes and colon, so the number must follow directly. Without the key
// the result is -1.
std::int64_t revisionIn(const std::string& snapshot) {
    const auto at = snapshot.find("\"revision\":");
    return at == std::string::npos ? -1 : std::atoll(snapshot.c_str() + at + 11);
}

// Reads this process's own resident size. The server runs in the same process, so the figure
// covers the application and the benchmark's client threads together; 0 means the line was not
// found.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// What all stream readers have seen, for the command loop to wait on.
struct Arrivals {
    // Guards seen, which the reader threads write and the command loop reads.
    std::mutex mutex;
    std::condition_variable changed;
    // Highest revision seen per stream, indexed by stream number; -1 until a first snapshot
    // arrives.
    std::vector<std::int64_t> seen = std::vector<std::int64_t>(kStreams, -1);

    void record(int stream, std::int64_t revision) {
        {
            std::lock_guard lock(mutex);
            // Taking the maximum keeps a frame with an older or absent revision from moving a
            // stream backwards.
            seen[stream] = std::max(seen[stream], revision);
        }
        changed.notify_all();
    }
    // Waits until each stream has reached the revision or gone past it, so a stream that jumps
    // over one still counts. The skipped index is left out, and -1 skips none. Returns false when
    // the limit runs out.
    bool waitAll(std::int64_t revision, int skipped, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            for (int i = 0; i < kStreams; ++i)
                if (i != skipped && seen[i] < revision) return false;
            return true;
        });
    }
};

// One open stream read on a thread of its own; stop() makes it stop reading.
class StreamReader {
public:
    // The head is read here, on the caller's thread, before the reader thread starts, so the two
    // never read client_ at the same time and a refused stream ends the benchmark at once.
    StreamReader(std::uint16_t port, int index, const std::string& cookie, Arrivals& arrivals)
        : client_(port), index_(index), arrivals_(arrivals) {
        auto head = client_.openStream(
            "/api/playback/stream?deviceId=device-" + std::to_string(index) + "&deviceName=Bench",
            nextForwardedFor() + "Cookie: session=" + cookie + "\r\n");
        if (!head || head->status != 200) fail("stream " + std::to_string(index) + " did not open");
        thread_ = std::thread([this] { run(); });
    }
    // The reader can be waiting in two places: notify_all() wakes it from the pause and
    // interrupt() from a blocked read. Both must come before the join, or it could wait forever.
    ~StreamReader() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            ending_ = true;
        }
        resume_.notify_all();
        client_.interrupt();
        thread_.join();
    }
    // Takes effect before the next read; a reader already inside readBody() still finishes that
    // piece. The connection stays open, so unread data piles up on it.
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }

private:
    void run() {
        // Holds the bytes of an event that is not complete yet, as a chunk may end in the middle
        // of an event or carry several.
        std::string pending;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // ending_ overrides stopped_, so a paused reader can still be shut down.
                resume_.wait(lock, [&] { return !stopped_ || ending_; });
                if (ending_) return;
            }
            // Read without holding mutex_, so that stop() and the destructor can take it while the
            // read blocks.
            auto piece = client_.readBody();
            if (!piece) return;
            pending += *piece;
            for (auto end = pending.find("\n\n"); end != std::string::npos; end = pending.find("\n\n")) {
                // An event ends at an empty line. Those that do not begin with "data: " are
                // dropped without being recorded.
                if (pending.rfind("data: ", 0) == 0)
                    arrivals_.record(index_, revisionIn(pending.substr(0, end)));
                pending.erase(0, end + 2);
            }
        }
    }

    bench::LoopbackClient client_;
    int index_;
    Arrivals& arrivals_;
    std::mutex mutex_;
    std::condition_variable resume_;
    bool stopped_ = false;
    bool ending_ = false;
    std::thread thread_;
};

// Builds the playback state that each command carries, with a queue long enough to make the
// request body large.
json benchState() {
    json queue = json::array();
    for (int i = 0; i < kQueueLength; ++i) {
        const std::string n = std::to_string(i);
        // The entry number is padded with zeros to keep the ids at a fixed length: entry 42 ends
        // in ten zeros and "42" in its song id, and in "0042" in its album id.
        queue.push_back(
            {{"id", "0f8e7d6c-5b4a-4392-8170-" + std::string(12 - n.size(), '0') + n},
             {"title", "A Fairly Ordinary Song Title Number " + n},
             {"artist", "Some Artist With A Name"},
             {"album", "The Album Everyone Knows, Deluxe Edition"},
             {"albumId", "1a2b3c4d-0000-4000-8000-00000000" +
                             std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n},
             {"duration", 187.5 + i},
             {"coverPath", "/api/cover/0f8e7d6c-5b4a-4392-8170-" + std::string(12 - n.size(), '0') + n},
             {"artists",
              {{{"id", "9a8b7c6d-1111-4222-8333-444455556666"},
                {"name", "Some Artist"},
                {"isPrimary", true}}}},
             {"genres", {"indie rock", "dream pop"}},
             {"lufsIntegrated", -14.25},
             {"lufsTruePeak", -1.5}});
    }
    return {{"queue", std::move(queue)}, {"queueIndex", 3}, {"isPlaying", true},      {"duration", 190.5},
            {"currentTime", 0.0},        {"volume", 0.8},   {"listenSource", "album"}};
}

// Both lists get one entry per command, measured from the same start, so the time for all streams
// includes the time of the reply.
struct Timings {
    std::vector<double> replyMs;
    std::vector<double> allStreamsMs;
};

// Nearest-rank percentile on a sorted copy: for 50 values and p = 0.99 the rank is ceil(49.5) =
// 50, the largest value. The lower bound of 1 keeps the index valid for a tiny p, and an empty
// list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(std::max(1.0, std::ceil(p * static_cast<double>(values.size()))));
    return values[rank - 1];
}

double millisSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Sends count "sync" commands from device-0, each waited for on every stream but the skipped one.
Timings sendCommands(std::uint16_t port, const std::string& cookie, Arrivals& arrivals, json& state,
                     int count, int skipped) {
    bench::LoopbackClient commander(port);
    Timings timings;
    for (int i = 0; i < count; ++i) {
        // Changes the state for each command. The caller's state is modified, so the next run
        // continues from the last value: after 50 warm-up commands it stands at 6.25.
        state["currentTime"] = state["currentTime"].get<double>() + 0.125;
        const std::string body = json{
            {"deviceId", "device-0"},
            {"deviceName", "Bench"},
            {"command", "sync"},
            {"state", state}}.dump();
        // Started after the body is serialized, so building the JSON is not counted.
        const auto start = SteadyClock::now();
        auto reply = commander.request("POST", "/api/playback/commands",
                                       nextForwardedFor() + "Cookie: session=" + cookie + "\r\n", body);
        if (!reply || reply->status != 200) fail("command " + std::to_string(i) + " failed");
        timings.replyMs.push_back(millisSince(start));
        // Waiting here keeps one command in flight at a time, so the next one never overlaps the
        // delivery of this one.
        if (!arrivals.waitAll(revisionIn(reply->body), skipped, std::chrono::seconds(10)))
            fail("command " + std::to_string(i) + " did not reach every stream");
        timings.allStreamsMs.push_back(millisSince(start));
    }
    return timings;
}

void printRow(const char* name, const Timings& t) {
    std::printf("%-22s %8zu %10.2f %10.2f %12.2f %12.2f\n", name, t.replyMs.size(),
                percentile(t.replyMs, 0.5), percentile(t.replyMs, 0.99), percentile(t.allStreamsMs, 0.5),
                percentile(t.allStreamsMs, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
    const int commands = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 1000;
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen name into it.
    char pattern[] = "/tmp/bench-playback-XXXXXX";
    if (!::mkdtemp(pattern)) fail("cannot create a temporary folder");
    const fs::path dir = pattern;

    app::AppOptions options;
    options.workingDirectory = dir;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.requestLog = [](std::string_view) {};
    // Held by pointer so that it can be destroyed before its working folder is removed.
    auto application = std::make_unique<app::Application>(std::move(options));
    if (!application->start().ok()) fail("start-up failed");
    std::thread serving([&] { (void)application->serve(); });
    // Port 0 asked for a free port, so the real number is known only after start().
    const std::uint16_t port = application->port();

    std::string cookie;
    {
        bench::LoopbackClient account(port);
        auto reply = account.request("POST", "/api/auth/register", nextForwardedFor(),
                                     R"({"username":"bench","password":"bench-password"})");
        if (!reply || reply->status != 200) fail("registration failed");
        const std::string setCookie = reply->header("Set-Cookie");
        // Skips the 8 characters of "session=" and stops before the first attribute: "session=abc;
        // Path=/" gives "abc".
        cookie = setCookie.substr(8, setCookie.find(';') - 8);
    }

    // Declared before the streams because their threads keep a reference to it.
    Arrivals arrivals;
    std::vector<std::unique_ptr<StreamReader>> streams;
    for (int i = 0; i < kStreams; ++i)
        streams.push_back(std::make_unique<StreamReader>(port, i, cookie, arrivals));
    // Revision 0 is enough here: it shows that each stream has delivered a first snapshot before
    // commands begin.
    if (!arrivals.waitAll(0, -1, std::chrono::seconds(10))) fail("the streams sent no first frame");

    json state = benchState();
    std::printf("state body: %zu bytes, %d streams, %d commands per run\n",
                json{{"deviceId", "device-0"}, {"command", "sync"}, {"state", state}}.dump().size(), kStreams,
                commands);
    (void)sendCommands(port, cookie, arrivals, state, kWarmUp, -1);
    // Taken after the warm-up, so that first-use allocations do not count as growth.
    const long rssBefore = residentKiB();
    const Timings reading = sendCommands(port, cookie, arrivals, state, commands, -1);
    const long rssAfterReading = residentKiB();

    // The last stream is the one to stall; device-0, which sends the commands, keeps reading.
    const int stalled = kStreams - 1;
    streams[stalled]->stop();
    std::atomic<bool> sampling{true};
    std::atomic<long> rssPeak{0};
    // Samples memory every 50 ms during the run, since a peak could be gone by its end. Only this
    // thread writes rssPeak, so a separate load and store are enough.
    std::thread sampler([&] {
        while (sampling) {
            rssPeak = std::max(rssPeak.load(), residentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const Timings withStalled = sendCommands(port, cookie, arrivals, state, commands, stalled);
    sampling = false;
    sampler.join();
    const long rssAfterStalled = residentKiB();
    std::int64_t stalledSeen;
    {
        // The reader threads are still running, so the lock is needed even after the last command.
        std::lock_guard lock(arrivals.mutex);
        stalledSeen = arrivals.seen[stalled];
    }

    std::printf("%-22s %8s %10s %10s %12s %12s\n", "run", "commands", "reply p50", "reply p99", "streams p50",
                "streams p99");
    printRow("10 streams reading", reading);
    printRow("1 of 10 not reading", withStalled);
    const double replyRatio = percentile(withStalled.replyMs, 0.99) / percentile(reading.replyMs, 0.99);
    const double streamRatio =
        percentile(withStalled.allStreamsMs, 0.99) / percentile(reading.allStreamsMs, 0.99);
    std::printf("p99 ratio (not reading / reading): reply %.2f, streams %.2f (target <= %.1f)\n", replyRatio,
                streamRatio, kAllowedRatio);
    std::printf("target streams p99 <= 10 ms: %s\n",
                percentile(reading.allStreamsMs, 0.99) <= 10 ? "met" : "missed");
    // The second number is the count of commands sent in the warm-up and both runs, 2050 by
    // default.
    std::printf("stalled stream's last revision: %lld of %lld\n", static_cast<long long>(stalledSeen),
                static_cast<long long>(kWarmUp + 2 * commands));
    std::printf(
        "RSS: %ld KiB before, %ld KiB after the reading run, %ld KiB peak and %ld KiB after the run "
        "with a stream not reading\n",
        rssBefore, rssAfterReading, rssPeak.load(), rssAfterStalled);

    // The readers are joined first, while the server still runs; stop() then lets serve() return
    // so its thread can be joined. The application is destroyed before its folder is deleted, and
    // the process leaves that folder first in case it is the current one.
    streams.clear();
    application->stop();
    serving.join();
    application.reset();
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(dir, ignored);
    return 0;
}
