// Transcodes N generated one-minute files to Opus twice with the same
// parallelism: through transcodeToOpus (the process runner with its captured
// output) and by running the same ffmpeg command directly with its output
// discarded. Prints both wall times and their ratio.
//
//   bench_transcode [files=8] [parallel=4] [seconds=60]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/audio.h"
#include "media/process_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace auralcrate;

// Both passes must encode at this bitrate, or the ratio would compare different work.
constexpr int kKbps = 128;

// A missing argument, zero, a negative number or text without leading digits gives the fallback,
// because atoi returns 0 for such text. So "abc" as the file count means 8 files.
int argumentOr(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    int value = std::atoi(argv[index]);
    return value > 0 ? value : fallback;
}

// Writes a sine tone of the given length as FLAC. A failure ends the whole program after printing
// what ffmpeg wrote, since the timings need every source.
void generate(const fs::path& path, int seconds, int frequency) {
    auto run = media::runProgram("ffmpeg",
                                 {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "sine=frequency=" + std::to_string(frequency) +
                                      ":sample_rate=44100:duration=" + std::to_string(seconds),
                                  "-c:a", "flac", "-y", path.string()},
                                 media::Capture::BothStreams);
    if (!run.status.ok()) {
        std::fprintf(stderr, "generating %s failed: %s\n%s", path.c_str(), run.status.error().message.c_str(),
                     run.output.c_str());
        std::exit(1);
    }
}

// Runs job(i) for every i in [0, count) on `parallel` threads; returns seconds.
double timed(int count, int parallel, const std::function<bool(int)>& job) {
    // The workers share this counter and each claims an index with next++, so no job runs twice.
    // With 8 jobs and 4 threads it ends at 12, because each thread takes one index past the end
    // before it stops.
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                if (!job(i)) ++failures;
            }
        });
    }
    // Joining before the clock is read makes the time cover the slowest worker, and keeps the
    // captured locals alive while threads use them.
    for (auto& worker : workers) worker.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One failed job voids the measurement, as a failing ffmpeg may end early and look fast.
    if (failures > 0) {
        std::fprintf(stderr, "%d transcodes failed\n", failures.load());
        std::exit(1);
    }
    return seconds;
}

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argumentOr(argc, argv, 1, 8);
    const int parallel = argumentOr(argc, argv, 2, 4);
    const int seconds = argumentOr(argc, argv, 3, 60);

    std::string pattern = (fs::temp_directory_path() / "auralcrate-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the path may be copied into dir only after
    // this call.
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    fs::path dir = pattern;
    std::printf("generating %d files of %d s in %s\n", files, seconds, dir.c_str());
    std::vector<std::string> sources;
    for (int i = 0; i < files; ++i) {
        fs::path source = dir / ("source-" + std::to_string(i) + ".flac");
        // Each file gets its own tone: 220 Hz for the first, 500 Hz for the eighth.
        generate(source, seconds, 220 + 40 * i);
        sources.push_back(source.string());
    }
    auto target = [&](const char* kind, int i) {
        return (dir / (std::string(kind) + std::to_string(i) + ".opus")).string();
    };

    double direct = timed(files, parallel, [&](int i) {
        std::string command =
            "ffmpeg -i " + shellQuoted(sources[i]) + " -c:a libopus -b:a " + std::to_string(kKbps) +
            "k -vn -metadata title=Title -metadata artist=Artist -metadata album=Album -y " +
            shellQuoted(target("direct-", i)) + " </dev/null >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    });
    // Reads the same sources as the direct pass but writes under another prefix, so neither pass
    // overwrites the other's output.
    double ours = timed(files, parallel, [&](int i) {
        return media::transcodeToOpus(sources[i], target("runner-", i), kKbps, "Title", "Artist", "Album")
            .ok();
    });

    std::printf("files: %d, parallel: %d, seconds per file: %d\n", files, parallel, seconds);
    std::printf("direct ffmpeg:   %.3f s\n", direct);
    std::printf("transcodeToOpus: %.3f s\n", ours);
    // Above 1 the process runner is slower: 12 s against 10 s prints 1.200.
    std::printf("ratio (ours / direct): %.3f\n", ours / direct);
    fs::remove_all(dir);
    return 0;
}
